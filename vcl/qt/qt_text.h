// Text as the program holds it (8-bit, Windows line breaks) and as Qt shows it.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vcl {

// Bytes as the Windows Latin code page would show them; CR LF, CR and LF
// each become one line break.
QString FromAnsi(std::string_view text);

// Removes accelerator marks: "&x" shows x, "&&" shows one '&'.
QString WithoutAccelerators(const QString& text);

// A path as the C library expects it on this system.
std::string ToLocalPath(const QString& path);
QString FromLocalPath(std::string_view path);

}  // namespace vcl
