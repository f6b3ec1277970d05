// The layout: the client area as the form file sized it, the controls where
// it placed them, labels sized to their texts and what follows a label on
// its row kept clear of it, all at the window's DPI. A hidden form is laid
// out once, when it is shown.
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace win32 {
namespace {

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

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

}  // namespace win32

using win32::Control;
using win32::ControlData;
using win32::Form;
using win32::FormData;
using win32::H;
using win32::Scaled;
using win32::Unscaled;

// In the form file's units, whatever the DPI.
Rect Geometry(Native control) {
  if (ControlData* data = Control(H(control)); data != nullptr && data->placed) return data->design;
  RECT r;
  GetWindowRect(H(control), &r);
  MapWindowPoints(nullptr, GetParent(H(control)), reinterpret_cast<POINT*>(&r), 2);
  FormData* form = Form(GetParent(H(control)));
  UINT dpi = form != nullptr ? form->dpi : static_cast<UINT>(win32::kDesignDpi);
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
  win32::PlaceControl(H(control), *data, form->dpi);
  win32::KeepRowsApart(GetParent(H(control)));
  // What the bar may cover is known once everything has its place.
  win32::LayOutClient(GetParent(H(control)));
}

void SetLabelText(Native label, const std::string& text) {
  SetWindowTextA(H(label), text.c_str());
  win32::FitLabel(H(label));
}

}  // namespace vcl::backend
