// The application's window system and its message loops on user32.
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <string>

#include "vcl/backend.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace {
HWND main_window = nullptr;
}  // namespace

HWND MainWindow() { return main_window; }
void SetMainWindow(HWND window) { main_window = window; }

}  // namespace vcl::backend

namespace {

// The key whose first press this pump dispatched, and the top-level window
// it went to. A key held down repeats; its repeats are passed on only in
// the window where the pump saw it pressed. A message box's loop and the
// save dialog's are the system's, not this pump: a key held through one
// (an Enter that answered the erase question, say) goes on repeating into
// the window once the box has gone, and would click the button that has
// the focus by then. Those repeats began elsewhere, and are dropped.
struct HeldKey {
  WPARAM key = 0;
  HWND root = nullptr;
};
HeldKey held;

bool IsKeyPress(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool IsCharacter(UINT message) { return message == WM_CHAR || message == WM_SYSCHAR; }

// True for a repeat whose first press this pump did not see in its window.
bool RepeatBegunElsewhere(const MSG& msg) {
  if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
    if (msg.wParam == held.key) held = {};
    return false;
  }
  if (!IsKeyPress(msg.message) && !IsCharacter(msg.message)) return false;
  HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  const bool repeat = (msg.lParam & (1L << 30)) != 0;
  if (!repeat) {
    if (IsKeyPress(msg.message)) held = {msg.wParam, root};
    return false;
  }
  // A character's key is the one held, if any is.
  if (held.root == nullptr || root != held.root) return true;
  return IsKeyPress(msg.message) && msg.wParam != held.key;
}

// Tab, Shift+Tab and Enter on the focused button are the dialog manager's,
// also in a plain top-level window.
void Dispatch(MSG& msg) {
  if (RepeatBegunElsewhere(msg)) return;
  HWND main = vcl::backend::MainWindow();
  if (main != nullptr && IsDialogMessageA(main, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

}  // namespace

namespace vcl::backend {

// The window no longer has the keyboard: what is held goes on elsewhere.
void ForgetHeldKey(HWND window) {
  if (held.root == window) held = {};
}

void InitializeApplication(int, char**) {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

// Windows shows the program by its window's caption and its file's name.
void SetApplicationTitle(const std::string&) {}

void RunMessageLoop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the message loop
      return;
    }
    Dispatch(msg);
  }
}

void QuitMessageLoop(int status) { PostQuitMessage(status); }

// Windows has no signals; a close asked for from another thread is posted.
void CloseMainWindowFromSignal() {
  if (HWND main = MainWindow()) PostMessageA(main, WM_CLOSE, 0, 0);
}

}  // namespace vcl::backend
