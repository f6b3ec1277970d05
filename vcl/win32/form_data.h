// What a form's window holds, its controls' and timers' data included, as
// the Win32 backend's files share it; each window's data is reached from
// the window itself (GWLP_USERDATA).
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"

namespace vcl::backend::win32 {

// The form file speaks in pixels at 96 DPI; the window shows them at its
// own DPI. What the form file said is kept, and scaled whenever the DPI
// changes (another monitor, another scale).
constexpr int kDesignDpi = 96;

// A fixed-size dialog-style top-level window.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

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
};

struct TimerData {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT interval = 1000;
  bool running = false;
  bool in_tick = false;
  std::function<void()> tick;
};

// Everything a form's window holds; it goes when the window does
// (WM_NCDESTROY, after every child has gone), however the window is
// destroyed.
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
  // Shown once: the form file has been read and its OnCreate has run.
  bool shown = false;
  // Closed, and destroyed as soon as nothing of the program runs.
  bool close_waiting = false;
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
  // Ports Windows said arrived, each once, until the program is told.
  std::vector<std::string> arrived_ports;
};

inline HWND H(Native native) { return static_cast<HWND>(native); }

inline FormData* Form(HWND window) { return reinterpret_cast<FormData*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

inline ControlData* Control(HWND control) {
  return reinterpret_cast<ControlData*>(GetWindowLongPtrA(control, GWLP_USERDATA));
}

}  // namespace vcl::backend::win32
