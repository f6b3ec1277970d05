// The DPI a form is shown at: the form file's pixels and fonts are 96-DPI
// units, scaled to the window's DPI, and scaled anew when Windows moves the
// window to a monitor of another scale (WM_DPICHANGED).
#include <windows.h>

#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend::win32 {
namespace {

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(kDesignDpi);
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

}  // namespace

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

}  // namespace vcl::backend::win32
