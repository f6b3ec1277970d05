"""The reader as a screen reader sees it, through AT-SPI: roles, names,
states, the count's label, the confirmation as an alert, the focus moving
with Tab, and the status line's changes announced.

Usage: check.py Q7READER Q7SIM WORK_DIR  (inside a session bus with the
accessibility bus, under an X display)."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

reader_path, sim_path, work = sys.argv[1:4]
CAPTION = "Duriraz Pro Q7/M Mux-test reader.  V1.0"
failures = []
announced = []  # the status line's texts, as a screen reader hears them
focused = []    # names of the controls that took the focus, in order


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def on_event(event):
    source = event.source
    try:
        role = source.getRoleName()
        name = source.name
    except Exception:
        return
    if event.type.startswith("object:state-changed:showing") and event.detail1 == 1 and role == "notification":
        announced.append(name)
    if event.type.startswith("object:state-changed:focused") and event.detail1 == 1:
        focused.append(name)


def pump(seconds, until=None):
    """Runs the event loop for a while, or until `until()` holds."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        if until is not None and until():
            return True
        time.sleep(0.02)
    return until is None


def find(root, predicate):
    if predicate(root):
        return root
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is not None:
            hit = find(child, predicate)
            if hit is not None:
                return hit
    return None


def reader_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "VivedezEzuR7O":
            return app
    return None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing", "object:state-changed:focused")
ports = os.path.join(work, "ports")
os.makedirs(ports, exist_ok=True)
stream = "".join("%d,2026-11-01 08:00:00,12.345,mm,OK\r\n" % i for i in range(1, 80))
with open(os.path.join(work, "stream.csv"), "w", newline="") as f:
    f.write(stream)
sim = subprocess.Popen([sim_path, "--dir", ports, "--com", "3", "--stream-file", os.path.join(work, "stream.csv")],
                       stdout=subprocess.DEVNULL)
pump(30, lambda: os.path.exists(os.path.join(ports, "com3")))
env = dict(os.environ, Q7READER_PORT_DIR=ports, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
reader = subprocess.Popen([reader_path], env=env)
try:
    window = xdotool("search", "--sync", "--limit", "1", "--name", "Duriraz Pro Q7/M Mux-test reader")
    check(pump(60, lambda: reader_app() is not None), "the reader is on the accessibility bus")
    # Its scan ends on its own time: a loaded machine takes longer.
    pump(60, lambda: (lambda app: app is not None and find(app, lambda a: a.getRoleName() == "label"
                                                         and a.name.startswith("25")) is not None)(reader_app()))
    app = reader_app()
    frame = find(app, lambda a: a.getRoleName() == "frame")
    check(frame is not None and frame.name == CAPTION, "the main window is a frame named by its caption")
    labels = {a.name: a for a in [find(app, lambda a, n=n: a.getRoleName() == "label" and a.name.startswith(n))
                                  for n in ("Instrument found.", "Memory positions", "25")] if a is not None}
    check(len(labels) == 3, "the three labels have their texts as names: %s" % sorted(labels))
    count = next((a for n, a in labels.items() if n.startswith("25")), None)
    labelled_by = []
    if count is not None:
        for relation in count.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                labelled_by += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    check(labelled_by == ["Memory positions available in instrument:"], "the count is labelled by its label: %s" % labelled_by)
    buttons = {}
    for name in ("Connect instrument", "Clear instrument memory", "Save to file", "Exit"):
        buttons[name] = find(app, lambda a, n=name: a.getRoleName() == "push button" and a.name == n)
    check(all(buttons.values()), "every button has its caption as name")
    states = {n: b.getState() for n, b in buttons.items() if b}
    for name in ("Clear instrument memory", "Save to file", "Exit"):
        s = states.get(name)
        check(s is not None and s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_ENABLED)
              and s.contains(pyatspi.STATE_FOCUSABLE), "%s is showing, enabled and focusable" % name)
    s = states.get("Connect instrument")
    check(s is not None and not s.contains(pyatspi.STATE_SHOWING), "Connect is not showing while connected")
    check(states.get("Save to file") is not None and states["Save to file"].contains(pyatspi.STATE_FOCUSED),
          "Save to file has the focus")
    check(pump(30, lambda: any(t.startswith("Found Instrument on COM3") for t in announced)),
          "the scan's result is announced: %s" % announced)
    check(pump(3, lambda: "Memory positions available in instrument: 25" in announced),
          "the count is announced at start-up, as after an erase: %s" % announced)

    # Save to file: Enter on the focused Save, a name in the dialog, Enter.
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "Return")
    dialog = xdotool("search", "--sync", "--limit", "1", "--name", "Save measurements.")
    pump(0.5)
    xdotool("windowfocus", "--sync", dialog)
    xdotool("key", "ctrl+a")
    xdotool("type", os.path.join(work, "saved.csv"))
    xdotool("key", "Return")
    check(pump(60, lambda: "Done." in announced), "the end of the download is announced")
    check(any(t.startswith("Receiving... ") for t in announced), "the byte count is announced")
    with open(os.path.join(work, "saved.csv"), newline="") as f:
        check(f.read() == stream, "the file holds what the instrument sent")

    # Tab moves the focus in the form's tab order: Save, Exit, (Connect is
    # hidden), Clear.
    xdotool("windowfocus", "--sync", window)
    pump(1)
    del focused[:]
    xdotool("key", "Tab")
    pump(20, lambda: len(focused) >= 1)
    xdotool("key", "Tab")
    pump(20, lambda: len(focused) >= 2)
    check(focused[:2] == ["Exit", "Clear instrument memory"], "Tab moves the focus: %s" % focused)

    # Enter on Clear: the confirmation is an alert named by its text.
    xdotool("key", "Return")
    box = []
    pump(30, lambda: box.append(find(reader_app(), lambda a: a.getRoleName() == "alert")) or box[-1] is not None)
    alert = box[-1] if box else None
    check(alert is not None and "delete all saved measurements" in (alert.name + " " + alert.description
                                                                      + " " + "".join(find(alert, lambda a: "delete" in a.name).name
                                                                                      if find(alert, lambda a: "delete" in a.name) else "")),
          "the confirmation is an alert that says what it asks")
    # Yes, as a screen reader user presses it (the box has no window
    # manager here to give it the keyboard).
    yes = find(alert, lambda a: a.getRoleName() == "push button" and a.name.replace("&", "") == "Yes") if alert else None
    check(yes is not None, "the confirmation has its Yes button")
    if yes is not None:
        yes.queryAction().doAction(0)
    # The new count is told, though the focus moves on as Save and Clear hide.
    check(pump(30, lambda: "Memory positions available in instrument: 0" in announced),
          "the count after the erase is announced: %s" % announced)
finally:
    reader.terminate()
    sim.terminate()
    reader.wait(10)
    sim.wait(10)

print("announced: %s" % announced)
sys.exit(1 if failures else 0)
