// The window library's forms, controls and timers on user32 and comctl32:
// the form a top-level window, labels STATIC controls sized to their text,
// buttons BUTTON controls, the status bar comctl32's in simple mode, timers
// SetTimer's.
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/windows/windows_helpers.h"
#include "vcl/backend.h"
#include "vcl/vcl.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace {

constexpr const char* kFormClass = "Q7ReaderForm";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// The form file speaks in pixels at 96 DPI; the window shows them at its
// own DPI. What the form file said is kept, and scaled whenever the DPI
// changes (another monitor, another scale).
constexpr int kDesignDpi = 96;

struct DesignFont {
  LOGFONTA face{};  // its height is the design's, in pixels at 96 DPI
  bool given = false;
};

struct ControlData {
  std::function<void()> clicked;  // buttons
  HFONT font = nullptr;           // its own, when it has one
  DesignFont design_font;
  bool label = false;
  bool status_bar = false;
  Rect design;  // as the form file placed it
  bool placed = false;
  // A label's width in the form file: the box its text was laid out in.
  int box_width = -1;
  // Pixels it sits right of its scaled place: a label on its row outgrew
  // its box (a font's text is not exactly twice as wide at twice the DPI).
  int pushed = 0;
  // Placed while its form was hidden: moved there when the form is shown.
  bool place_pending = false;
  // Status bars: the text waiting for its frame, and when one was shown.
};

struct TimerData {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT interval = 1000;
  bool running = false;
  bool in_tick = false;
  std::function<void()> tick;
};

// Everything a form's window holds, its controls' and timers' data
// included; it goes when the window does (WM_NCDESTROY, after every child
// has gone), however the window is destroyed.
struct FormData {
  FormData() = default;
  FormData(const FormData&) = delete;
  FormData& operator=(const FormData&) = delete;
  ~FormData() {
    for (const auto& control : controls)
      if (control->font != nullptr) DeleteObject(control->font);
    if (font != nullptr) DeleteObject(font);
  }

  std::function<void()> closing;
  // The window owns it once made; before that (a window that failed to be
  // made) its maker does.
  bool adopted = false;
  HWND last_focus = nullptr;  // given back when the window is active again
  std::vector<std::unique_ptr<ControlData>> controls;
  std::map<UINT_PTR, std::unique_ptr<TimerData>> timers;
  HFONT font = nullptr;
  DesignFont design_font;
  UINT dpi = kDesignDpi;
  int design_width = -1, design_height = -1;  // the client area's
  bool layout_pending = false;                // laid out when it is shown
  bool rows_pending = false;                  // its rows kept apart then, too
  HWND tooltip = nullptr;                     // made with the first hint; goes with the window
};

// A call that failed where the window cannot go on without it: the user
// is told what and why, instead of a null handle being carried on.
[[noreturn]] void Fail(const char* what) {
  throw Exception(std::string(what) + ": " + os::windows::SystemErrorText(GetLastError()));
}

HWND H(Native native) { return static_cast<HWND>(native); }

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(kDesignDpi);
}

// Windows 10 (1607 on) gives each window the DPI of its monitor; earlier
// ones, and Wine, have the one system DPI.
UINT DpiOf(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  UINT dpi = get_dpi != nullptr && window != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : SystemDpi();
}

int Scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kDesignDpi); }
int Unscaled(int value, UINT dpi) { return MulDiv(value, kDesignDpi, static_cast<int>(dpi)); }

// The frame around a client area of this size, at this DPI.
RECT WindowRectFor(int width, int height, UINT dpi, DWORD style, DWORD ex_style) {
  using AdjustForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpiCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "AdjustWindowRectExForDpi")));
  RECT r{0, 0, width, height};
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&r, style, FALSE, ex_style, dpi))
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return r;
}

HFONT FontAt(const DesignFont& design, UINT dpi) {
  LOGFONTA lf = design.face;
  lf.lfHeight = Scaled(lf.lfHeight, dpi);  // negative: the character height
  return CreateFontIndirectA(&lf);
}

FormData* Form(HWND window) { return reinterpret_cast<FormData*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

ControlData* Control(HWND control) { return reinterpret_cast<ControlData*>(GetWindowLongPtrA(control, GWLP_USERDATA)); }

void ApplyDpi(HWND window, UINT dpi, const RECT* suggested);

// Enter, as the dialog manager passes it on: the focused button is clicked
// (no button is the form's default). Escape does nothing. A button's own
// click comes as BN_CLICKED. False for any other command.
bool OnCommand(HWND window, WPARAM wparam, LPARAM lparam) {
  if ((LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) && lparam == 0) {
    HWND focus = GetFocus();
    ControlData* control = focus != nullptr && IsChild(window, focus) ? Control(focus) : nullptr;
    if (LOWORD(wparam) == IDOK && control != nullptr && control->clicked) control->clicked();
    return true;
  }
  if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
    ControlData* control = Control(reinterpret_cast<HWND>(lparam));
    if (control != nullptr && control->clicked) control->clicked();
    return true;
  }
  return false;
}

// A tick never nests inside itself (a message box's loop dispatches timers
// too), as the Qt backend has it.
void OnTimer(FormData* form, WPARAM id) {
  auto it = form->timers.find(id);
  if (it == form->timers.end() || !it->second->running || it->second->in_tick) return;
  TimerData* timer = it->second.get();
  timer->in_tick = true;
  timer->tick();
  timer->in_tick = false;
}

// A plain window does not keep its focused control while a dialog or a box
// is open, as a dialog does: the form does it itself. True when the focus
// was given back.
bool OnActivate(HWND window, FormData* form, WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window, focus)) form->last_focus = focus;
    return false;
  }
  if (form->last_focus == nullptr || !IsWindow(form->last_focus) || !IsWindowVisible(form->last_focus)) return false;
  SetFocus(form->last_focus);
  return true;
}

// A message box this thread shows without an owner (the program's boxes
// leave the main window enabled), if one is open.
HWND OpenMessageBox(HWND main) {
  struct Search {
    HWND main;
    HWND found;
  } search{main, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND candidate, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        char name[16] = {};
        GetClassNameA(candidate, name, sizeof name);
        if (candidate != s->main && lstrcmpA(name, "#32770") == 0 && IsWindowVisible(candidate) &&
            GetWindow(candidate, GW_OWNER) == nullptr) {
          s->found = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A question stays in front: when the window would come above an open
// message box (a click on it), it goes just below the box instead.
void KeepBoxInFront(HWND window, WINDOWPOS* pos) {
  if ((pos->flags & SWP_NOZORDER) != 0) return;
  HWND box = OpenMessageBox(window);
  if (box != nullptr) pos->hwndInsertAfter = box;
}

// The last message a window gets: its children have gone already.
void OnNcDestroy(HWND window, FormData* form) {
  if (window == MainWindow()) SetMainWindow(nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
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
      OnTimer(form, wparam);
      return 0;
    case WM_ACTIVATE:
      if (form != nullptr && OnActivate(window, form, wparam)) return 0;
      break;
    case WM_CLOSE:
      if (form != nullptr && form->closing) form->closing();
      DestroyWindow(window);
      return 0;
    case WM_ENDSESSION:
      if (wparam && form != nullptr && form->closing) form->closing();
      return 0;
    case WM_DESTROY:
      if (window == MainWindow()) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      OnNcDestroy(window, form);
      break;
    case WM_DPICHANGED:
      ApplyDpi(window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_WINDOWPOSCHANGING:
      if (window == MainWindow()) KeepBoxInFront(window, reinterpret_cast<WINDOWPOS*>(lparam));
      break;
    case WM_NCLBUTTONDOWN: {
      // A press on the frame (a move, say) may raise the window itself,
      // past the z-order: the box is put back on top once it ends.
      LRESULT result = DefWindowProcA(window, message, wparam, lparam);
      if (HWND box = window == MainWindow() ? OpenMessageBox(window) : nullptr) {
        SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowPos(box, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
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

// A control of a form; the form's data holds its data from here on.
HWND CreateChild(Native window, const char* window_class, DWORD style, std::unique_ptr<ControlData> data) {
  FormData* form = Form(H(window));
  if (form == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    Fail("A control could not be created");
  }
  HWND control = CreateWindowExA(0, window_class, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, H(window), nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  if (control == nullptr) Fail("A control could not be created");
  SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data.get()));
  form->controls.push_back(std::move(data));
  if (form->font != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(form->font), FALSE);
  return control;
}

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void KeepRowsApart(HWND window);

// A label fits its size to its text; line breaks make it taller. A STATIC
// does not repaint where it grew unless told.
//
// The text is measured on one memory DC kept for the program's life: a
// window's DC, got anew for each label, costs ten round trips to Wine's
// server, and the measure is the same (the label's font, the text mode).
void FitLabel(HWND label) {
  std::string text = WindowText(label);
  static const HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;  // keeps its size; nothing to measure with
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_LEFT);
  if (old != nullptr) SelectObject(dc, old);
  int width = text.empty() ? 0 : r.right - r.left;
  RECT now;
  // A resize is a round trip of its own under Wine: only when it changes.
  if (!GetWindowRect(label, &now) || now.right - now.left != width || now.bottom - now.top != r.bottom - r.top)
    SetWindowPos(label, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The size it took, as the form file's units have it.
  if (ControlData* data = Control(label)) {
    FormData* form = Form(GetParent(label));
    UINT dpi = form != nullptr ? form->dpi : static_cast<UINT>(kDesignDpi);
    data->design.width = Unscaled(width, dpi);
    data->design.height = Unscaled(r.bottom - r.top, dpi);
  }
  HWND parent = GetParent(label);
  if (!IsWindowVisible(parent)) {  // a hidden form paints all when shown
    KeepRowsApart(parent);
    return;
  }
  RECT area;
  GetWindowRect(label, &area);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
  area.right += 600;  // where a longer text was before
  area.bottom += 200;
  InvalidateRect(parent, &area, TRUE);
  InvalidateRect(label, nullptr, TRUE);
  KeepRowsApart(parent);
}

// The client area as the form file sized it, at the window's DPI. A status
// bar takes the height its font needs, which may be more than the form file
// gave it: the client then grows by as much as the bar would cover of the
// other controls, and no more.
void LayOutClientNow(HWND window, FormData* form) {
  form->layout_pending = false;
  RECT client;
  GetClientRect(window, &client);
  int width = form->design_width >= 0 ? Scaled(form->design_width, form->dpi) : client.right;
  int height = form->design_height >= 0 ? Scaled(form->design_height, form->dpi) : client.bottom;
  auto place = [&] {
    RECT r = WindowRectFor(width, height, form->dpi, kFormStyle, kFormExStyle);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  auto place_bars = [&] {
    int bar_height = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (ControlData* data = Control(child); data != nullptr && data->status_bar) {
        SendMessageA(child, WM_SIZE, 0, 0);  // a status bar places itself at the bottom
        RECT bar;
        GetWindowRect(child, &bar);
        bar_height = std::max(bar_height, static_cast<int>(bar.bottom - bar.top));
      }
    }
    return bar_height;
  };
  place();
  int bar_height = place_bars();
  if (bar_height == 0 || form->design_height < 0) return;
  int lowest = 0;  // the bottom of the lowest other control
  for (const auto& control : form->controls)
    if (control->placed && !control->status_bar)
      lowest = std::max(lowest, Scaled(control->design.top + control->design.height, form->dpi));
  int covered = lowest - (height - bar_height);
  if (covered > 0) {
    height += covered;
    place();
    place_bars();
  }
}

// A hidden form is laid out once, when it is shown: while the form file is
// read, every control placed would otherwise move the window and its bar
// again (under Wine each move is a round trip to its server).
void LayOutClient(HWND window) {
  FormData* form = Form(window);
  if (form == nullptr) return;
  if (!IsWindowVisible(window)) {
    form->layout_pending = true;
    return;
  }
  LayOutClientNow(window, form);
}

void PlaceControl(HWND control, const ControlData& data, UINT dpi) {
  if (data.status_bar) {
    SendMessageA(control, WM_SIZE, 0, 0);
    return;
  }
  MoveWindow(control, Scaled(data.design.left, dpi) + data.pushed, Scaled(data.design.top, dpi),
             Scaled(data.design.width, dpi), Scaled(data.design.height, dpi), TRUE);
}

// The form file leaves a gap between a label's box and what follows it on
// its row. Where the label's text, measured in its font at this DPI, runs
// past its scaled box, what follows moves right by as much, so the gap
// stays what the form file gave it.
//
// A hidden form does it once, when it is shown: each label fitted and each
// control placed while the form file is read would walk every control
// again (under Wine each step of the walk is a round trip to its server).
void KeepRowsApartNow(HWND window, FormData* form);

void KeepRowsApart(HWND window) {
  FormData* form = Form(window);
  if (form == nullptr) return;
  if (!IsWindowVisible(window)) {
    form->rows_pending = true;
    return;
  }
  KeepRowsApartNow(window, form);
}

void KeepRowsApartNow(HWND window, FormData* form) {
  form->rows_pending = false;
  struct Placed {
    HWND hwnd;
    ControlData* data;
    int overflow;
    int push;
  };
  std::vector<Placed> placed;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    ControlData* data = Control(child);
    if (data == nullptr || !data->placed || data->status_bar) continue;
    int overflow = 0;
    if (data->label && data->box_width >= 0) {
      RECT r;
      GetWindowRect(child, &r);
      overflow = std::max(0, static_cast<int>(r.right - r.left) - Scaled(data->box_width, form->dpi));
    }
    placed.push_back({child, data, overflow, 0});
  }
  for (const Placed& label : placed) {
    if (label.overflow == 0) continue;
    const Rect& box = label.data->design;
    for (Placed& other : placed) {
      const Rect& r = other.data->design;
      bool after = r.left >= box.left + label.data->box_width;
      bool same_row = r.top < box.top + box.height && box.top < r.top + r.height;
      if (other.hwnd != label.hwnd && after && same_row) other.push = std::max(other.push, label.overflow);
    }
  }
  for (const Placed& other : placed) {
    if (other.push == other.data->pushed) continue;
    other.data->pushed = other.push;
    RECT before;
    GetWindowRect(other.hwnd, &before);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&before), 2);
    SetWindowPos(other.hwnd, nullptr, Scaled(other.data->design.left, form->dpi) + other.push,
                 Scaled(other.data->design.top, form->dpi), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, &before, TRUE);
  }
}

// A font of the design made anew at `dpi`, in place of *font; kept as it is
// where the new one cannot be made.
void RemakeFont(const DesignFont& design, UINT dpi, HFONT* font) {
  if (!design.given) return;
  HFONT made = FontAt(design, dpi);
  if (made == nullptr) return;
  if (*font != nullptr) DeleteObject(*font);
  *font = made;
}

// One control at a new DPI: its own font or the form's, its place, and a
// label's fit to its text.
void ApplyDpiToControl(HWND child, ControlData* data, const FormData& form, UINT dpi) {
  RemakeFont(data->design_font, dpi, &data->font);
  HFONT font = data->font != nullptr ? data->font : form.font;
  if (font != nullptr) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (data->placed) PlaceControl(child, *data, dpi);
  if (data->label) FitLabel(child);
}

// A new DPI for the window (another monitor, another scale): its fonts made
// anew at it, its controls placed and its labels fitted again, its client
// area sized; `suggested` is where Windows would have the window.
void ApplyDpi(HWND window, UINT dpi, const RECT* suggested) {
  FormData* form = Form(window);
  if (form == nullptr || dpi == 0) return;
  form->dpi = dpi;
  RemakeFont(form->design_font, dpi, &form->font);
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (ControlData* data = Control(child)) ApplyDpiToControl(child, data, *form, dpi);
  if (suggested != nullptr)
    SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  KeepRowsApart(window);
  LayOutClient(window);
  InvalidateRect(window, nullptr, TRUE);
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

Native CreateLabel(Native window) {
  auto data = std::make_unique<ControlData>();
  data->label = true;
  // '&' marks an accelerator, as the window library's labels have it.
  // SS_NOTIFY: a static control takes the mouse (and shows its tool tip)
  // only with it.
  return CreateChild(window, "STATIC", SS_LEFT | SS_NOTIFY, std::move(data));
}

void SetHint(Native control, const std::string& text) {
  HWND window = GetParent(H(control));
  FormData* form = Form(window);
  if (form == nullptr) return;
  if (form->tooltip == nullptr) {
    // No tip shown yet: none to take away (a tip window is made through
    // the server, for nothing, at every start with no instrument).
    if (text.empty()) return;
    form->tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    if (form->tooltip == nullptr) return;  // a tip is a help, not a need
  }
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window;
  tool.uId = reinterpret_cast<UINT_PTR>(H(control));
  SendMessageA(form->tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty()) return;
  std::string kept = text;
  tool.lpszText = kept.data();
  SendMessageA(form->tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

Native CreateButton(Native window, std::function<void()> clicked) {
  auto data = std::make_unique<ControlData>();
  data->clicked = std::move(clicked);
  return CreateChild(window, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, std::move(data));
}

Native CreateStatusBar(Native window) {
  auto data = std::make_unique<ControlData>();
  data->status_bar = true;
  HWND bar = CreateChild(window, STATUSCLASSNAMEA, 0, std::move(data));
  SendMessageA(bar, SB_SIMPLE, TRUE, 0);
  return bar;
}

namespace {

// What a window's font is made from before a change: its own design, else
// its form's, else the window library's own (MS Sans Serif, 11 pixels).
DesignFont StartingDesign(const FormData* form, const ControlData* control, const FormData* owner) {
  DesignFont design;
  if (form != nullptr && form->design_font.given) design = form->design_font;
  if (control != nullptr)
    design = control->design_font.given ? control->design_font : owner != nullptr ? owner->design_font : design;
  if (!design.given) {
    design.face.lfHeight = -11;
    design.face.lfWeight = FW_NORMAL;
    design.face.lfCharSet = ANSI_CHARSET;
    lstrcpynA(design.face.lfFaceName, "MS Sans Serif", LF_FACESIZE);
  }
  design.given = true;
  return design;
}

// The form's font is its controls' unless they have their own.
void SetFormFont(HWND window, FormData* form, HFONT font, const DesignFont& design) {
  HFONT replaced = form->font;
  form->font = font;
  form->design_font = design;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM lparam) -> BOOL {
        ControlData* data = Control(child);
        if (data != nullptr && data->font == nullptr) {
          SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(lparam), TRUE);
          if (data->label) FitLabel(child);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
  if (replaced != nullptr) DeleteObject(replaced);  // no control uses it now
}

}  // namespace

void SetFont(Native native, const std::string& family, int pixels) {
  HWND widget = H(native);
  // The form itself (a top-level window) or one of its controls.
  FormData* form = GetParent(widget) == nullptr ? Form(widget) : nullptr;
  ControlData* control = form == nullptr ? Control(widget) : nullptr;
  FormData* owner = form != nullptr ? form : Form(GetParent(widget));
  UINT dpi = owner != nullptr ? owner->dpi : static_cast<UINT>(kDesignDpi);
  DesignFont design = StartingDesign(form, control, owner);
  if (!family.empty()) lstrcpynA(design.face.lfFaceName, family.c_str(), LF_FACESIZE);
  if (pixels > 0) design.face.lfHeight = -pixels;
  HFONT font = FontAt(design, dpi);
  if (font == nullptr) return;  // the text keeps the font it has
  if (form != nullptr) {
    SetFormFont(widget, form, font, design);
    return;
  }
  SendMessageA(widget, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (control == nullptr) return;
  if (control->font != nullptr) DeleteObject(control->font);
  control->font = font;
  control->design_font = design;
  if (control->label) FitLabel(widget);
}

bool IsShown(Native control) { return (GetWindowLongA(H(control), GWL_STYLE) & WS_VISIBLE) != 0; }

void SetShown(Native control, bool shown) { ShowWindow(H(control), shown ? SW_SHOWNA : SW_HIDE); }

// In the form file's units, whatever the DPI.
Rect Geometry(Native control) {
  if (ControlData* data = Control(H(control)); data != nullptr && data->placed) return data->design;
  RECT r;
  GetWindowRect(H(control), &r);
  MapWindowPoints(nullptr, GetParent(H(control)), reinterpret_cast<POINT*>(&r), 2);
  FormData* form = Form(GetParent(H(control)));
  UINT dpi = form != nullptr ? form->dpi : static_cast<UINT>(kDesignDpi);
  return {Unscaled(r.left, dpi), Unscaled(r.top, dpi), Unscaled(r.right - r.left, dpi),
          Unscaled(r.bottom - r.top, dpi)};
}

void SetGeometry(Native control, const Rect& rect) {
  ControlData* data = Control(H(control));
  FormData* form = Form(GetParent(H(control)));
  if (data == nullptr || form == nullptr) {
    MoveWindow(H(control), rect.left, rect.top, rect.width, rect.height, TRUE);
    return;
  }
  data->design = rect;
  data->placed = true;
  data->box_width = rect.width;
  // The form file sets a control's sides one by one: a hidden form's
  // controls move once, when it is shown (under Wine each move is a round
  // trip to its server).
  if (!IsWindowVisible(GetParent(H(control)))) {
    data->place_pending = true;
    form->rows_pending = true;
    form->layout_pending = true;
    return;
  }
  PlaceControl(H(control), *data, form->dpi);
  KeepRowsApart(GetParent(H(control)));
  // What the bar may cover is known once everything has its place.
  LayOutClient(GetParent(H(control)));
}

void SetLabelText(Native label, const std::string& text) {
  SetWindowTextA(H(label), text.c_str());
  FitLabel(H(label));
}

// A STATIC right before a control in the window's order names it for
// screen readers (MSAA, UI Automation); the form file has them so.
void SetLabelFor(Native, Native) {}

void SetButtonText(Native button, const std::string& text) { SetWindowTextA(H(button), text.c_str()); }

void SetStatusText(Native bar, const std::string& text) {
  SendMessageA(H(bar), SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

// Windows' screen readers read the status bar's text themselves.
void AnnounceStatusText(Native, const std::string&) {}

// Dialog-style navigation follows the order of the children.
void SetTabOrder(const std::vector<Native>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SetWindowPos(H(buttons[i]), i == 0 ? HWND_TOP : H(buttons[i - 1]), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void Focus(Native control) {
  HWND window = GetParent(H(control));
  if (GetActiveWindow() == window) {
    SetFocus(H(control));
    return;
  }
  // SetFocus would bring the window to the front, over what the user does.
  if (FormData* form = Form(window)) form->last_focus = H(control);
}

bool HasFocus(Native control) {
  HWND window = GetParent(H(control));
  if (GetActiveWindow() == window) return GetFocus() == H(control);
  FormData* form = Form(window);
  return form != nullptr && form->last_focus == H(control);
}

Native CreateTimer(Native window, std::function<void()> tick) {
  FormData* form = Form(H(window));
  if (form == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    Fail("A timer could not be created");
  }
  static UINT_PTR next_id = 1;
  auto timer = std::make_unique<TimerData>();
  timer->window = H(window);
  timer->id = next_id++;
  timer->tick = std::move(tick);
  TimerData* native = timer.get();
  form->timers[native->id] = std::move(timer);
  return native;
}

namespace {

void StartTimer(TimerData* timer) {
  if (SetTimer(timer->window, timer->id, timer->interval, nullptr) == 0) {
    timer->running = false;
    Fail("A timer could not be started");
  }
}

}  // namespace

bool TimerRunning(Native timer) { return static_cast<TimerData*>(timer)->running; }

void SetTimerRunning(Native native, bool running) {
  auto* timer = static_cast<TimerData*>(native);
  // SetTimer on a running timer would restart its period.
  if (running == timer->running) return;
  timer->running = running;
  if (running)
    StartTimer(timer);
  else
    KillTimer(timer->window, timer->id);
}

int TimerInterval(Native timer) { return static_cast<int>(static_cast<TimerData*>(timer)->interval); }

void SetTimerInterval(Native native, int milliseconds) {
  auto* timer = static_cast<TimerData*>(native);
  timer->interval = static_cast<UINT>(milliseconds);
  if (timer->running) StartTimer(timer);
}

}  // namespace vcl::backend
