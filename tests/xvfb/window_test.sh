#!/usr/bin/env bash
# The reader in a real X window (Xvfb), as a person sees it; CTest runs it
# on a virtual display of the test's own. Usage: window_test.sh Q7READER Q7SIM OUTPUT_DIR
set -euo pipefail
reader=$1 sim=$2 out=$3
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../../scripts/x11_lib.sh
. "$(dirname "$0")/../../scripts/x11_lib.sh"
caption="Duriraz Pro Q7/M Mux-test reader.  V1.0"

# start_sim DIR [options]: a simulated instrument on DIR/com3
start_sim() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$sim" --dir "$dir" --com 3 "$@" > /dev/null &
  pids+=($!)
  for _ in $(seq 600); do [ -e "$dir/com3" ] && return 0; sleep 0.05; done
  fail "the simulator did not start"
}

# stop_reader: ends it and waits, so that its window is gone before the next.
stop_reader() {
  kill "$reader_pid" 2>/dev/null || true
  wait "$reader_pid" 2>/dev/null || true
}

# start_reader DIR [ENV=VALUE...]: sets reader_pid and window
start_reader() {
  env QT_QPA_PLATFORM=xcb Q7READER_PORT_DIR="$1" "${@:2}" "$reader" &
  reader_pid=$!
  pids+=("$reader_pid")
  window=$(wait_window "Duriraz Pro Q7/M Mux-test reader")
  [ -n "$window" ] || fail "no window appeared"
}

# shows NAME X Y W H TEXT: takes screenshots of the window (NAME.png) until
# TEXT shows at X,Y, for up to 60 s (a loaded machine paints late), then
# checks it.
shows() {
  local name=$1
  shift
  for _ in $(seq 120); do
    import -window "$window" "$out/$name.png" 2> /dev/null || true
    text_at "$out/$name.png" "$@" | grep -qiF -- "$5" && break
    sleep 0.5
  done
  expect_text "$out/$name.png" "$@"
}

# expect_text PNG X Y W H TEXT
expect_text() {
  local seen
  seen=$(text_at "$1" "$2" "$3" "$4" "$5")
  echo "  at $2,$3: $seen"
  grep -qiF -- "$6" <<< "$seen" || fail "'$6' is not shown at $2,$3 (OCR read '$seen')"
}

echo "== instrument on COM3"
start_sim "$work/found" --count 25 --fast
start_reader "$work/found"
name=$(xdotool getwindowname "$window")
[ "$name" = "$caption" ] || fail "caption is '$name'"
xprop -id "$window" WM_CLASS | grep -q '"VivedezEzuR7O"' || fail "window class: $(xprop -id "$window" WM_CLASS)"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 555 ] && [ "$HEIGHT" = 153 ] || fail "client area ${WIDTH}x${HEIGHT}"
screen=$(xdpyinfo | awk '/dimensions:/ {print $2}')
sw=${screen%x*} sh=${screen#*x}
cx=$(( (sw - WIDTH) / 2 )) cy=$(( (sh - HEIGHT) / 2 ))
[ $(( X - cx )) -ge -2 ] && [ $(( X - cx )) -le 2 ] && [ $(( Y - cy )) -ge -2 ] && [ $(( Y - cy )) -le 2 ] ||
  fail "not centred: at $X,$Y, centre would be $cx,$cy"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "program specified minimum size: 555 by 153" || fail "not fixed size"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "program specified maximum size: 555 by 153" || fail "not fixed size"
# Read whole before it is looked at: the icons take xprop several writes,
# and a grep -q that stops at the first would end xprop by SIGPIPE, which
# pipefail counts as a failure (it did, on two busy cores).
icon=$(xprop -id "$window" _NET_WM_ICON)
[[ $icon == *"Icon ("* ]] || fail "the window carries no icon"
shows found $LABEL3 "Instrument found."
shot=$out/found.png
expect_text "$shot" $LABEL2 "Memory positions available in instrument:"
expect_text "$shot" $LABEL1 "25"
expect_text "$shot" $BUTTON4 "Clear instrument memory"
expect_text "$shot" $BUTTON2 "Save to file"
expect_text "$shot" $BUTTON3 "Exit"
text_at "$shot" $BUTTON1 | grep -qi "connect" && fail "Connect is shown while connected"
stop_reader

echo "== the desktop's scale factor at 2: everything twice the size, nothing clipped"
start_reader "$work/found" QT_SCALE_FACTOR=2
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1110 ] && [ "$HEIGHT" = 306 ] || fail "client area at factor 2: ${WIDTH}x${HEIGHT}"
export OCR_RESIZE=200  # the text is twice as large already
shows found-scale2 $(scaled 2 $LABEL2) "Memory positions available in instrument:"
shot=$out/found-scale2.png
expect_text "$shot" $(scaled 2 $BUTTON4) "Clear instrument memory"
expect_text "$shot" $(scaled 2 $BUTTON2) "Save to file"
unset OCR_RESIZE
stop_reader

echo "== nothing attached, then Connect, Save through the file dialog, Clear through the confirmation, Exit by Enter"
mkdir -p "$work/later"
start_reader "$work/later"
shows not-found $LABEL3 "Instrument not found."
shot=$out/not-found.png
expect_text "$shot" $BUTTON1 "Connect instrument"
expect_text "$shot" $BUTTON3 "Exit"
text_at "$shot" $BUTTON2 | grep -qi "save" && fail "Save is shown with nothing found"

# The instrument is plugged in; a click on Connect finds it.
printf '1,2026-11-01 08:00:00,12.345,mm,OK\r\n2,2026-11-01 08:15:00,12.350,mm,OK\r\n' > "$work/stream.csv"
start_sim "$work/later" --fast --stream-file "$work/stream.csv"
click "$window" $BUTTON1
shows connected $LABEL3 "Instrument found."
shot=$out/connected.png
expect_text "$shot" $LABEL1 "25"

# The status clears itself 3 s after "Found Instrument on COM3", and a timer
# enabled again before it fired keeps its time: "Done." would then be
# cleared early. Saved once the found status has gone, "Done." stays 3 s.
for _ in $(seq 60); do
  import -window "$window" "$work/status.png" 2> /dev/null || true
  [ -z "$(text_at "$work/status.png" $STATUS | tr -d '[:space:]')" ] && break
  sleep 0.5
done

# Save opens the real dialog; a name and Enter save.
click "$window" $BUTTON2
dialog=$(wait_window "Save measurements.")
[ -n "$dialog" ] || fail "the save dialog did not appear"
# Typed again until the dialog takes it: on a loaded machine the keys can
# come before the name field has the focus (ctrl+a replaces what was typed).
taken=
for _ in 1 2 3 4 5; do
  sleep 0.3
  press "$dialog" ctrl+a
  xdotool type "$work/saved.csv"
  xdotool key Return
  # The file is there once the reader took the name (it is created before
  # the command goes out): a search that found no dialog proves nothing, as
  # xdotool gives up at once on an X error on a loaded machine.
  for _ in $(seq 50); do
    [ -e "$work/saved.csv" ] && { taken=1; break; }
    sleep 0.2
  done
  [ -n "$taken" ] && break
done
[ -n "$taken" ] || fail "the save dialog did not take the file's name"
# "Done." stays 3 s at most, and comes after the file's last sync, which a
# busy disk may hold back for many seconds: pictures are taken fast, and
# only every tenth is read by OCR on the way (OCR on a loaded machine takes
# longer than those 3 s), up to a minute after the file is whole; then
# every picture from the moment it was whole on.
last=0
rm -f "$out/saved.png"
for i in $(seq 1200); do
  import -window "$window" "$work/frame-$i.png" 2> /dev/null && last=$i
  [ -n "${whole:-}" ] || ! cmp -s "$work/stream.csv" "$work/saved.csv" || whole=$i
  if [ -n "${whole:-}" ] && [ $(((i - whole) % 10)) -eq 0 ] && [ -f "$work/frame-$i.png" ] &&
    text_at "$work/frame-$i.png" $STATUS | grep -q "Done"; then
    cp "$work/frame-$i.png" "$out/saved.png"
    break
  fi
  [ -n "${whole:-}" ] && [ "$i" -ge $((whole + 600)) ] && break
  sleep 0.1
done
if [ ! -f "$out/saved.png" ]; then
  for i in $(seq "${whole:-1}" "$last"); do
    [ -f "$work/frame-$i.png" ] || continue
    text_at "$work/frame-$i.png" $STATUS | grep -q "Done" && { cp "$work/frame-$i.png" "$out/saved.png"; break; }
  done
fi
[ -f "$out/saved.png" ] || cp "$work/frame-$last.png" "$out/saved.png"
expect_text "$out/saved.png" $STATUS "Done."
cmp -s "$work/stream.csv" "$work/saved.csv" || fail "the saved file differs from what the instrument sent"

# Clear asks first; Enter answers Yes, the default.
click "$window" $BUTTON4
box=$(other_window "$window")
[ -n "$box" ] || fail "no confirmation appeared"
asked=
for _ in $(seq 60); do
  import -window "$box" "$out/confirmation.png"
  convert "$out/confirmation.png" -colorspace Gray -resize 300% "$work/box.png"
  tesseract "$work/box.png" - 2>/dev/null | tr -s ' \n' ' ' | grep -q "delete all saved measurements" && asked=1 && break
  sleep 0.5
done
[ -n "$asked" ] || fail "the confirmation does not ask about deleting the measurements"
press "$box" Return
no_other_window "$window"
shows cleared $LABEL1 "0"
shot=$out/cleared.png
text_at "$shot" $BUTTON2 | grep -qi "save" && fail "Save is still shown at count 0"

# Only Exit is left, and the focus has moved to it: Enter ends the program with 0.
press "$window" Return
status=0
timeout 60 tail --pid="$reader_pid" -f /dev/null || fail "Enter did not end the program"
wait "$reader_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"

echo "== the window destroyed by another program: the reader ends as Exit does"
start_reader "$work/found"
xdotool windowclose "$window"
status=0
timeout 60 tail --pid="$reader_pid" -f /dev/null || fail "the reader went on without its window"
wait "$reader_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status after the window was destroyed"
echo "PASS: screenshots in $out"
