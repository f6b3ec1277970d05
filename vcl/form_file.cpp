/*
 * Turns the text of a form file into a tree of FormObject values by recursive descent. One Parser
 * walks the text once, sharing a position and a line number between its methods: ParseObject reads
 * the header and then properties or child objects until 'end', calling itself for children and
 * ParseValue for values. The first error throws an Exception with the current line, so a caller
 * gets a whole tree or none. Names and values are kept as text or numbers; what they mean is left
 * to the components.
 */
#include "vcl/form_file.h"

#include <cctype>

#include "vcl/vcl.h"

namespace vcl {
namespace {

// Bounds the recursion of ParseObject, so that deeply nested text fails with a message instead of
// exhausting the stack. The root has depth 0.
constexpr int kMaxDepth = 32;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  FormObject ParseDocument() {
    SkipBlank();
    FormObject root = ParseObject(0);
    SkipBlank();
    if (pos_ < text_.size()) Fail("text after the last 'end'");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception("Form file line " + std::to_string(line_) + ": " + what);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches no character the callers look for, so they can compare without
  // testing AtEnd first.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipBlank() {
    while (!AtEnd()) {
      char c = text_[pos_];
      if (c == '\n') {
        // The only place lines are counted. That suffices because words, numbers and quoted
        // strings cannot contain a line break.
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (!AtEnd() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  static bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

  // Never returns an empty word: it fails instead, which is also how a missing 'end' is noticed.
  // Dots count as word characters, so Font.Height is one name.
  std::string Word() {
    SkipBlank();
    size_t start = pos_;
    while (!AtEnd() && IsWordChar(text_[pos_])) ++pos_;
    if (start == pos_) Fail(AtEnd() ? "unexpected end of text" : std::string("unexpected '") + Peek() + "'");
    return std::string(text_.substr(start, pos_ - start));
  }

  void Expect(char c) {
    SkipBlank();
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  FormObject ParseObject(int depth) {
    if (depth > kMaxDepth) Fail("objects nested too deeply");
    FormObject object;
    object.line = line_;
    if (Word() != "object") Fail("expected 'object'");
    object.name = Word();
    Expect(':');
    object.class_name = Word();
    for (;;) {
      SkipBlank();
      // Kept now because '=' and the value may stand on later lines, while errors should point to
      // the property's name.
      int line = line_;
      std::string word = Word();
      if (word == "end") return object;
      if (word == "object") {
        // Steps back so that the nested call reads 'object' itself. A word never spans lines, so
        // line_ needs no correction.
        pos_ -= word.size();
        object.children.push_back(ParseObject(depth + 1));
        continue;
      }
      Expect('=');
      object.properties.push_back({word, ParseValue(), line});
    }
  }

  FormValue ParseValue() {
    SkipBlank();
    FormValue value;
    char c = Peek();
    if (c == '\'' || c == '#') {
      value.kind = FormValue::Kind::String;
      value.text = ParseString();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      value.kind = FormValue::Kind::Integer;
      value.integer = ParseInteger();
    } else {
      value.kind = FormValue::Kind::Identifier;
      value.text = Word();
    }
    return value;
  }

  long long ParseInteger() {
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail("expected a number");
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) {
      // Tested before the multiplication, so the largest result is 100000000 * 10 + 9 =
      // 1000000009, which still fits a 32-bit int; one more digit fails.
      if (value > 100000000) Fail("number too large");
      value = value * 10 + (text_[pos_++] - '0');
    }
    return negative ? -value : value;
  }

  // Pieces that join: quoted texts and #n character codes.
  std::string ParseString() {
    std::string out;
    // No blanks are skipped between pieces, so they must touch: 'Go'#13'now' is one string, but a
    // space before #13 would end it.
    for (;;) {
      if (Peek() == '\'')
        ParseQuoted(&out);
      else if (Peek() == '#')
        out += ParseCharacterCode();
      else
        return out;
    }
  }

  // '...', where '' is one quote.
  void ParseQuoted(std::string* out) {
    ++pos_;
    for (;;) {
      if (AtEnd() || Peek() == '\n') Fail("unterminated string");
      char d = text_[pos_++];
      if (d == '\'') {
        // A quote ends the string unless another follows directly. In 'it''s' the second of the
        // pair is skipped and one quote is added, giving it's.
        if (Peek() != '\'') return;
        ++pos_;
      }
      *out += d;
    }
  }

  char ParseCharacterCode() {
    ++pos_;
    long long code = ParseInteger();
    // ParseInteger also accepts a minus sign, so negative codes have to be refused here.
    if (code < 0 || code > 255) Fail("character code out of range");
    return static_cast<char>(code);
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

// If a property is given twice, the first one is returned. The pointer refers into properties and
// holds only while that vector is unchanged.
const FormProperty* FormObject::Find(std::string_view property) const {
  for (const FormProperty& p : properties)
    if (p.name == property) return &p;
  return nullptr;
}

// The result holds its own copies of all strings, so the text need not outlive the call.
FormObject ParseFormFile(std::string_view text) { return Parser(text).ParseDocument(); }

}  // namespace vcl
