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

// Tab, Shift+Tab and Enter on the focused button are the dialog manager's,
// also in a plain top-level window.
void Dispatch(MSG& msg) {
  HWND main = vcl::backend::MainWindow();
  if (main != nullptr && IsDialogMessageA(main, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

}  // namespace

namespace vcl::backend {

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
