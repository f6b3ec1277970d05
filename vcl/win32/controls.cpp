// A form's controls: labels STATIC controls sized to their text, buttons
// BUTTON controls, the status bar comctl32's in simple mode; their texts,
// their showing, the tab order and the focus.
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace {

using win32::ControlData;
using win32::Fail;
using win32::Form;
using win32::FormData;
using win32::H;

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

}  // namespace

Native CreateLabel(Native window) {
  auto data = std::make_unique<ControlData>();
  data->label = true;
  // '&' marks an accelerator, as the window library's labels have it.
  // SS_NOTIFY: a static control takes the mouse (and shows its tool tip)
  // only with it.
  return CreateChild(window, "STATIC", SS_LEFT | SS_NOTIFY, std::move(data));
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

bool IsShown(Native control) { return (GetWindowLongA(H(control), GWL_STYLE) & WS_VISIBLE) != 0; }

void SetShown(Native control, bool shown) { ShowWindow(H(control), shown ? SW_SHOWNA : SW_HIDE); }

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

}  // namespace vcl::backend
