// Fonts: the form's, which its controls share, and a control's own; each
// kept as the form file gave it (96-DPI pixels) and made at the window's
// DPI.
#include <windows.h>

#include <string>

#include "vcl/backend.h"
#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace win32 {

HFONT FontAt(const DesignFont& design, UINT dpi) {
  LOGFONTA lf = design.face;
  lf.lfHeight = Scaled(lf.lfHeight, dpi);  // negative: the character height
  return CreateFontIndirectA(&lf);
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

}  // namespace win32

namespace {

using win32::Control;
using win32::ControlData;
using win32::DesignFont;
using win32::Form;
using win32::FormData;
using win32::H;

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
          if (data->label) win32::FitLabel(child);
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
  UINT dpi = owner != nullptr ? owner->dpi : static_cast<UINT>(win32::kDesignDpi);
  DesignFont design = StartingDesign(form, control, owner);
  if (!family.empty()) lstrcpynA(design.face.lfFaceName, family.c_str(), LF_FACESIZE);
  if (pixels > 0) design.face.lfHeight = -pixels;
  HFONT font = win32::FontAt(design, dpi);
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
  if (control->label) win32::FitLabel(widget);
}

}  // namespace vcl::backend
