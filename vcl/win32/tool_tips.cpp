// Hints: a control's tool tip, on one comctl32 tool tip window per form,
// made with the first hint and gone with the form.
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <string>

#include "vcl/backend.h"
#include "vcl/win32/form_data.h"

namespace vcl::backend {

using win32::Form;
using win32::FormData;
using win32::H;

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

}  // namespace vcl::backend
