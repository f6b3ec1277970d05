// What the window library's platform-free core asks of a platform: one
// backend implements this per platform (vcl/qt on Qt 6 Widgets, vcl/win32 on
// user32, comctl32 and comdlg32). Natives are the platform's own objects
// (a widget, a window handle), opaque to the core.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl::backend {

using Native = void*;

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// A form's top-level window, hidden until shown. Its close, by the user, the
// desktop or the system, runs closing() before the window goes.
Native CreateFormWindow(std::function<void()> closing);
void DestroyFormWindow(Native window);
void SetCaption(Native window, const std::string& text);
// Fixed size; a negative value keeps that side.
void SetClientSize(Native window, int width, int height);
// Centred on the screen and activated.
void ShowFormWindow(Native window);
void CloseFormWindow(Native window);

// Controls on a form's window.
Native CreateLabel(Native window);
Native CreateButton(Native window, std::function<void()> clicked);
Native CreateStatusBar(Native window);
// family empty keeps the family; pixels 0 keeps the height.
void SetFont(Native widget, const std::string& family, int pixels);
// The control's own flag: a control on a window not yet shown still counts.
bool IsShown(Native control);
void SetShown(Native control, bool shown);
Rect Geometry(Native control);
void SetGeometry(Native control, const Rect& rect);
// Plain text, '&' marking an accelerator ("&&" shows one); the label fits its
// size to the text, line breaks making it taller.
void SetLabelText(Native label, const std::string& text);
// The control a label names (for screen readers: its label-for).
void SetLabelFor(Native label, Native control);
void SetButtonText(Native button, const std::string& text);
// What the control says when asked: its tool tip, and its description for
// screen readers where the platform has one. Empty: none.
void SetHint(Native control, const std::string& text);
// One text across the whole bar, shown at once (the core shows a new text
// at most once a frame).
void SetStatusText(Native bar, const std::string& text);
// A new text of the bar told to screen readers, where they do not read the
// bar's changes by themselves; each one, at once.
void AnnounceStatusText(Native bar, const std::string& text);
// Tab and Shift+Tab move through the buttons in this order.
void SetTabOrder(const std::vector<Native>& buttons);
// Gives the control the focus; in a window that is not active, the focus it
// gets back when it is (no window is brought to the front for it).
void Focus(Native control);
// True when the control has its window's focus (the one it gets back when
// the window is active again, if it is not).
bool HasFocus(Native control);

// A backend whose message loop can wait on descriptors sets these when it
// starts: readable() runs from the loop whenever the descriptor has
// something to read. Left empty, nothing is watched (Windows).
struct DescriptorWatching {
  std::function<Native(int descriptor, std::function<void()> readable)> start;
  std::function<void(Native watch)> stop;
};
DescriptorWatching& DescriptorWatcher();

// Timers; starting a running timer does not restart its period.
Native CreateTimer(Native window, std::function<void()> tick);
bool TimerRunning(Native timer);
void SetTimerRunning(Native timer, bool running);
int TimerInterval(Native timer);
void SetTimerInterval(Native timer, int milliseconds);

struct SaveDialogRequest {
  std::string title, initial_dir, filter, file_name;
};
// Application-modal; asks before an existing file is chosen (No returns to
// the dialog). The chosen path, or empty when cancelled; after a choice the
// current directory is the folder chosen.
std::string ChooseSaveFile(Native owner, const SaveDialogRequest& request);

// The application: the window system started with the program's arguments
// (once; later calls do nothing), the name the desktop shows, and the loops.
void InitializeApplication(int argc, char** argv);
void SetApplicationTitle(const std::string& title);
// Until the main form's window has gone, or QuitMessageLoop.
void RunMessageLoop();
// Ends the message loop that runs, or the next one at once; the modal
// loops of boxes and dialogs end as well.
void QuitMessageLoop(int status);
// Every waiting message, due timer ticks and user input included.
void PumpMessages();
// Async-signal-safe: the main form's window is closed, as by its close box,
// once the loop runs again.
void CloseMainWindowFromSignal();

}  // namespace vcl::backend
