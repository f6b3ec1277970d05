// Small helpers at the Windows boundary, written once for every layer that
// meets it (the output file, the serial port, the window library). Built in
// the Windows program only.
#pragma once

#include <windows.h>

#include <string>

namespace os::windows {

// The program keeps text as UTF-8; Windows speaks UTF-16. No text passes
// through the code page (no best-fit look-alike of a letter it lacks).
std::wstring Utf16(const std::string& text);
std::string Utf8(const std::wstring& wide);

// True when `path`, made full as Windows makes it, lies in the device
// namespace (\\.\COM5 is what "com5.csv" in any folder becomes), or is a
// literal \\?\ path to anything but a drive, a share or a volume.
bool NamesDevice(const wchar_t* path);

// The system's words for an error code, without the line break it ends
// with ("error N" where it has none).
std::string SystemErrorText(DWORD error);

// Milliseconds of the performance counter: GetTickCount moves in steps of
// about 16 ms (seen under Wine).
double PreciseNowMs();

// A function of a system library, for libraries a start does not need: the
// library is loaded by its full name in the system folder, so that no copy
// elsewhere on the search path is taken for it. Null when either is missing.
FARPROC SystemLibraryFunction(const wchar_t* library, const char* function);

}  // namespace os::windows
