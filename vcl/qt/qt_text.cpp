/*
 * Converts display text character by character, but file paths through QFile's own name encoding.
 */
#include "vcl/qt/qt_text.h"

#include <QFile>

namespace vcl {

QString FromAnsi(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so byte 0xE9 widens to U+00E9 even where char is signed.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += QChar('\n');
    } else {
      out += QChar(static_cast<char16_t>(c));
    }
  }
  return out;
}

QString WithoutAccelerators(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QChar('&')) {
      if (i + 1 < text.size() && text[i + 1] == QChar('&')) {
        out += QChar('&');
        ++i;
      }
      // A lone mark is dropped, even at the end: "a&&b&" gives "a&b".
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string ToLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromLocalPath(std::string_view path) {
  // The size goes along because a string_view need not end in a zero byte.
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace vcl
