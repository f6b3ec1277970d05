// The text form of a window's layout: nested objects with properties, where
// each event property names the form's handler for it.
//
//   object Form1: TForm1
//     Caption = 'Main window'
//     OnCreate = FormCreate
//     object Button1: TButton
//       Left = 8
//       Caption = 'Go'#13#10'now'
//       OnClick = Button1Click
//     end
//   end
//
// Values are integers, identifiers (True, False, handler names, ...) and
// quoted strings: '' inside quotes is one quote, #n outside quotes is the
// character with code n, and adjacent pieces join.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

struct FormValue {
  enum class Kind { Integer, Identifier, String };
  Kind kind = Kind::Integer;
  long long integer = 0;
  std::string text;  // the identifier or the string
};

struct FormProperty {
  std::string name;  // may be dotted: Font.Height
  FormValue value;
  int line = 0;
};

struct FormObject {
  std::string name;
  std::string class_name;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
  int line = 0;

  const FormProperty* Find(std::string_view property) const;
};

// Parses one top-level object. Throws Exception with the line number on
// malformed text; never reads past the end of the input.
FormObject ParseFormFile(std::string_view text);

}  // namespace vcl
