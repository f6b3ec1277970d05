// The form's top-level window: its class, the window procedure that takes
// every message Windows sends the form, and the window's life (made,
// shown, closed, destroyed). A message the form answers is handled here
// and handed to the file of its subject.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/windows/windows_helpers.h"
#include "vcl/backend.h"
#include "vcl/vcl.h"
#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace win32 {

[[noreturn]] void Fail(const char* what) {
  throw Exception(std::string(what) + ": " + os::windows::SystemErrorText(GetLastError()));
}

namespace {

// The calls into the program that run now, each inside the message loops of
// those before it (a handler's pumps, its message boxes); and the windows
// closed meanwhile, which the program may still reach.
int program_calls = 0;
std::vector<HWND> closes_waiting;

// A closed window goes once nothing of the program runs, and once it has
// been shown: until then its form file is read and its OnCreate runs.
void DestroyClosedWindows() {
  for (;;) {
    if (program_calls > 0) return;
    auto closed = std::find_if(closes_waiting.begin(), closes_waiting.end(), [](HWND window) {
      FormData* form = Form(window);
      return form == nullptr || form->shown;
    });
    if (closed == closes_waiting.end()) return;
    HWND window = *closed;
    closes_waiting.erase(closed);
    if (IsWindow(window)) DestroyWindow(window);
  }
}

}  // namespace

void CallProgram(const std::function<void()>& call) {
  struct Running {
    Running() { ++program_calls; }
    ~Running() { --program_calls; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  };
  {
    Running running;
    call();
  }
  DestroyClosedWindows();
}

}  // namespace win32

namespace {

using win32::Control;
using win32::ControlData;
using win32::DpiOf;
using win32::Fail;
using win32::FitLabel;
using win32::Form;
using win32::FormData;
using win32::H;
using win32::KeepRowsApartNow;
using win32::kFormExStyle;
using win32::kFormStyle;
using win32::LayOutClient;
using win32::LayOutClientNow;
using win32::PlaceControl;

constexpr const char* kFormClass = "Q7ReaderForm";

// Enter, as the dialog manager passes it on: the focused button is clicked
// (no button is the form's default). Escape does nothing. A button's own
// click comes as BN_CLICKED. False for any other command.
bool OnCommand(HWND window, WPARAM wparam, LPARAM lparam) {
  if ((LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) && lparam == 0) {
    HWND focus = GetFocus();
    ControlData* control = focus != nullptr && IsChild(window, focus) ? Control(focus) : nullptr;
    if (LOWORD(wparam) == IDOK && control != nullptr && control->clicked) win32::CallProgram(control->clicked);
    return true;
  }
  if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
    ControlData* control = Control(reinterpret_cast<HWND>(lparam));
    if (control != nullptr && control->clicked) win32::CallProgram(control->clicked);
    return true;
  }
  return false;
}

// A plain window does not keep its focused control while a dialog or a box
// is open, as a dialog does: the form does it itself. True when the focus
// was given back.
bool OnActivate(HWND window, FormData* form, WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    ForgetHeldKey(window);
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window, focus)) form->last_focus = focus;
    return false;
  }
  if (form->last_focus == nullptr || !IsWindow(form->last_focus) || !IsWindowVisible(form->last_focus)) return false;
  SetFocus(form->last_focus);
  return true;
}

// The close box, the desktop or another program: the form's closing runs at
// once, and the window goes when nothing of the program runs any more. A
// close during a handler leaves the window, its controls and its timers to
// the handler until it returns; a second close meanwhile adds nothing.
void OnClose(HWND window, FormData* form) {
  if (form == nullptr) {
    DestroyWindow(window);
    return;
  }
  if (form->close_waiting) return;
  form->close_waiting = true;
  win32::closes_waiting.push_back(window);
  win32::CallProgram([form] {
    if (form->closing) form->closing();
  });
}

// The last message a window gets: its children have gone already.
void OnNcDestroy(HWND window, FormData* form) {
  if (window == MainWindow()) SetMainWindow(nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  auto& waiting = win32::closes_waiting;
  waiting.erase(std::remove(waiting.begin(), waiting.end(), window), waiting.end());
  if (form != nullptr && form->adopted) delete form;
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  FormData* form = Form(window);
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(window, wparam, lparam)) return 0;
      break;
    case WM_TIMER:
      if (form == nullptr) break;
      win32::OnTimer(form, wparam);
      return 0;
    case WM_ACTIVATE:
      if (window == MainWindow() && LOWORD(wparam) != WA_INACTIVE) win32::RaiseOpenBoxLater(window);
      if (form != nullptr && OnActivate(window, form, wparam)) return 0;
      break;
    case WM_CLOSE:
      OnClose(window, form);
      return 0;
    case WM_ENDSESSION:
      if (wparam && form != nullptr && form->closing) win32::CallProgram(form->closing);
      return 0;
    case WM_DESTROY:
      if (window == MainWindow()) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      OnNcDestroy(window, form);
      break;
    case WM_DPICHANGED:
      win32::ApplyDpi(window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_WINDOWPOSCHANGING:
      if (window == MainWindow()) win32::KeepBoxInFront(window, reinterpret_cast<WINDOWPOS*>(lparam));
      break;
    case WM_WINDOWPOSCHANGED:
      if (window == MainWindow() && (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_NOZORDER) == 0)
        win32::RaiseOpenBoxLater(window);
      break;
    case WM_DEVICECHANGE:
      return win32::OnDeviceChange(window, form, wparam, lparam);
    case win32::kPortArrivedMessage:
      win32::OnPortsArrived(window, form);
      return 0;
    case win32::kRaiseOpenBoxMessage:
      win32::RaiseOpenBox(window);
      return 0;
    case WM_NCLBUTTONDOWN: {
      // A press on the frame (a move, say) may raise the window itself,
      // past the z-order: the box is put back on top once it ends.
      LRESULT result = DefWindowProcA(window, message, wparam, lparam);
      if (window == MainWindow()) win32::RaiseOpenBox(window);
      return result;
    }
    case WM_CTLCOLORSTATIC:
      // Opaque on the form's colour: a label repaints all of itself.
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void RegisterFormClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  // The icon from the program's resources (id 1), when it has one.
  wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(1));
  wc.hIconSm = wc.hIcon;
  if (RegisterClassExA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    Fail("The window class could not be registered");
  registered = true;
}

}  // namespace

Native CreateFormWindow(std::function<void()> closing) {
  RegisterFormClass();
  // The window's data comes with its first message and is freed with its
  // last (WM_NCDESTROY); a window that fails to be made frees it there too.
  auto data = std::make_unique<FormData>();
  HWND window = CreateWindowExA(kFormExStyle, kFormClass, "", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 300, 200,
                                nullptr, nullptr, GetModuleHandleA(nullptr), data.get());
  if (window == nullptr) Fail("The window could not be created");
  data.release()->adopted = true;  // the window's own now
  Form(window)->closing = std::move(closing);
  Form(window)->dpi = DpiOf(window);
  if (MainWindow() == nullptr) SetMainWindow(window);
  return window;
}

// What the controls and timers hold goes with the window (WM_NCDESTROY),
// whether it is destroyed here or by its close: the components do not reach
// their natives once the window is gone.
void DestroyFormWindow(Native native) {
  HWND window = H(native);
  if (!IsWindow(window)) return;
  // The program ends its own form: that is no quit of the message loop.
  if (window == MainWindow()) SetMainWindow(nullptr);
  DestroyWindow(window);
}

void SetCaption(Native window, const std::string& text) { SetWindowTextA(H(window), text.c_str()); }

void SetClientSize(Native native, int width, int height) {
  HWND window = H(native);
  if (FormData* form = Form(window)) {
    if (width >= 0) form->design_width = width;
    if (height >= 0) form->design_height = height;
  }
  LayOutClient(window);
}

void ShowFormWindow(Native native) {
  HWND window = H(native);
  if (FormData* form = Form(window); form != nullptr) {
    form->shown = true;
    // Closed before it was shown (while its OnCreate ran): it goes instead.
    if (form->close_waiting) {
      win32::DestroyClosedWindows();
      if (!IsWindow(window)) return;
    }
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      ControlData* data = Control(child);
      if (data == nullptr || !data->place_pending) continue;
      data->place_pending = false;
      PlaceControl(child, *data, form->dpi);
      if (data->label) FitLabel(child);  // to the pixel its text takes
    }
    if (form->rows_pending) KeepRowsApartNow(window, form);
    if (form->layout_pending) LayOutClientNow(window, form);
  }
  RECT r, area;
  GetWindowRect(window, &r);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  int x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
  int y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  UpdateWindow(window);
}

void CloseFormWindow(Native window) { SendMessageA(H(window), WM_CLOSE, 0, 0); }

}  // namespace vcl::backend
