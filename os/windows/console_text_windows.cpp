#include <windows.h>

#include <cstring>

#include "os/console_text.h"

namespace {

bool WriteAll(HANDLE handle, const char* text) {
  DWORD length = static_cast<DWORD>(std::strlen(text));
  DWORD written = 0;
  return WriteFile(handle, text, length, &written, nullptr) && written == length;
}

bool Usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void os::ShowProgramText(const char* text, bool is_error) {
  HANDLE own = GetStdHandle(is_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (Usable(own) && WriteAll(own, text)) return;
  // Started from a console (cmd, PowerShell): the text goes there.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    bool shown = console != INVALID_HANDLE_VALUE && WriteAll(console, text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    FreeConsole();
    if (shown) return;
  }
  // Started from the Explorer or a shortcut: nowhere to write to.
  UINT icon = is_error ? MB_ICONERROR : MB_ICONINFORMATION;
  MessageBoxA(nullptr, text, "q7reader", MB_OK | icon);
}
