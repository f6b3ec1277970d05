#include "os/windows/windows_helpers.h"

#include <cstdio>
#include <cwchar>

namespace os::windows {

std::wstring Utf16(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

namespace {

// What follows \\?\ in a path that still names a file on a disk: a drive
// ("C:\"), a share ("UNC\") or a volume by its name ("Volume{...}\").
bool DiskAfterLiteralPrefix(const wchar_t* rest) {
  if (((rest[0] | 0x20) >= L'a' && (rest[0] | 0x20) <= L'z') && rest[1] == L':' && rest[2] == L'\\') return true;
  return _wcsnicmp(rest, L"UNC\\", 4) == 0 || _wcsnicmp(rest, L"Volume{", 7) == 0;
}

}  // namespace

bool NamesDevice(const wchar_t* path) {
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(path, MAX_PATH * 4, full, nullptr);
  // A name too long to be made full is no file on a disk either.
  if (n == 0 || n >= MAX_PATH * 4) return true;
  if (std::wcsncmp(full, L"\\\\.\\", 4) == 0) return true;
  // \\?\ passes the rest to the object namespace as it stands: \\?\COM5 is
  // the port itself.
  return std::wcsncmp(full, L"\\\\?\\", 4) == 0 && !DiskAfterLiteralPrefix(full + 4);
}

std::string SystemErrorText(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  if (n == 0) {
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    return text;
  }
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}

double PreciseNowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

FARPROC SystemLibraryFunction(const wchar_t* library, const char* function) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  HMODULE module = LoadLibraryW((std::wstring(folder, n) + L"\\" + library).c_str());
  return module != nullptr ? GetProcAddress(module, function) : nullptr;
}

}  // namespace os::windows
