// The application object and its message loops on user32.
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <mmsystem.h>
// clang-format on

#include <string>

#include "vcl/message_box.h"
#include "vcl/vcl.h"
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

TApplication* const Application = new TApplication;

TApplication::TApplication()
    : TComponent(nullptr), Title([this] { return title_; }, [this](const std::string& title) { title_ = title; }) {}

void TApplication::Initialize() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void TApplication::AdoptForm(TForm* form) { forms_.emplace_back(form); }

void TApplication::Run() {
  if (TForm* main = MainForm()) main->Show();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the message loop
      return;
    }
    Dispatch(msg);
  }
}

// Paint, timers and messages sent by the system; the user's input stays
// queued for the next ProcessMessages or the message loop.
void TApplication::ProcessPaintMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::ShowException(Exception* exception) {
  std::string text = exception->Message.empty() ? std::string("Unknown error.") : exception->Message;
  MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}
