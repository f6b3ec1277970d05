// How a component reads the properties a form file gives it: the checks
// and conversions every class shares. The window library's own.
#pragma once

#include <cstdlib>
#include <string>

#include "vcl/backend.h"
#include "vcl/form_file.h"
#include "vcl/vcl.h"

namespace vcl::properties {

[[noreturn]] inline void BadProperty(const FormProperty& p, const std::string& why) {
  throw Exception("Form file line " + std::to_string(p.line) + ": " + p.name + " " + why);
}

inline int IntegerOf(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::Integer) BadProperty(p, "must be a number");
  return static_cast<int>(p.value.integer);
}

inline const std::string& StringOf(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::String) BadProperty(p, "must be a quoted text");
  return p.value.text;
}

inline const std::string& IdentifierOf(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::Identifier) BadProperty(p, "must be a name");
  return p.value.text;
}

inline bool BooleanOf(const FormProperty& p) {
  const std::string& word = IdentifierOf(p);
  if (word == "True") return true;
  if (word == "False") return false;
  BadProperty(p, "must be True or False");
}

inline void ExpectIdentifier(const FormProperty& p, const char* only) {
  if (IdentifierOf(p) != only) BadProperty(p, std::string("can only be ") + only);
}

// Font.Name and Font.Height of an object; a negative height is the
// character height in pixels, as the form files of the window library have it.
inline bool ApplyFont(void* native, const FormObject& object, const FormProperty& p) {
  if (p.name != "Font.Name" && p.name != "Font.Height") return false;
  // Both come together: the font is made once, at the name when there is one.
  if (p.name == "Font.Height" && object.Find("Font.Name") != nullptr) return true;
  std::string family;
  int pixels = 0;
  if (const FormProperty* name = object.Find("Font.Name")) family = StringOf(*name);
  if (const FormProperty* height = object.Find("Font.Height")) {
    pixels = std::abs(IntegerOf(*height));
    if (pixels < 1 || pixels > 200) BadProperty(*height, "is out of range");
  }
  vcl::backend::SetFont(native, family, pixels);
  return true;
}

inline bool ApplyGeometry(TControl* control, const FormProperty& p) {
  if (p.name == "Left")
    control->Left = IntegerOf(p);
  else if (p.name == "Top")
    control->Top = IntegerOf(p);
  else if (p.name == "Width")
    control->Width = IntegerOf(p);
  else if (p.name == "Height")
    control->Height = IntegerOf(p);
  else if (p.name == "Visible")
    control->Visible = BooleanOf(p);
  else
    return false;
  return true;
}

inline TControl* ControlNamed(const FormProperty& p, vcl::FormBinder& binder) {
  auto* control = dynamic_cast<TControl*>(binder.ComponentNamed(IdentifierOf(p)));
  if (control == nullptr) BadProperty(p, "names no control of the form: " + p.value.text);
  return control;
}

inline TNotifyEvent EventFor(const FormProperty& p, vcl::FormBinder& binder) {
  TNotifyEvent handler = binder.HandlerNamed(IdentifierOf(p));
  if (!handler) BadProperty(p, "names no handler of the form: " + p.value.text);
  return handler;
}

}  // namespace vcl::properties
