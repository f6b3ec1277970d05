// The calls of our own on the real Windows API.
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "win32/win32api.h"

namespace {

// GetTickCount moves in steps of about 16 ms (seen under Wine): a wait of a
// few milliseconds is timed with the performance counter.
double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

namespace {

// The slow way, for a caller that cannot keep a byte: short sleeps around
// ClearCommError.
BOOL WaitInSleeps(HANDLE hFile, DWORD dwMilliseconds) {
  BeginPreciseSleeps();
  const double end = NowMs() + dwMilliseconds;
  BOOL result = FALSE;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(hFile, &errors, &status)) break;
    if (status.cbInQue > 0) {
      result = TRUE;
      break;
    }
    if (NowMs() >= end) break;
    Sleep(1);
  }
  EndPreciseSleeps();
  return result;
}

// The one port whose read time-outs the waits have changed, what they were,
// and the wait's length now set (kNoneSet: none yet).
constexpr DWORD kNoneSet = MAXDWORD;
struct InputWaits {
  HANDLE port = INVALID_HANDLE_VALUE;
  COMMTIMEOUTS before{};
  DWORD constant = kNoneSet;
};
InputWaits waits;

}  // namespace

// A read of one byte that returns as soon as one is there, or after the
// time: the driver waits, the thread sleeps in the kernel.
BOOL WaitCommInput(HANDLE hFile, DWORD dwMilliseconds, char* lpFirstByte, DWORD* lpTaken) {
  if (lpFirstByte == nullptr || lpTaken == nullptr) return WaitInSleeps(hFile, dwMilliseconds);
  *lpTaken = 0;
  if (waits.port != hFile) {
    EndCommInputWaits(waits.port);
    COMMTIMEOUTS before{};
    if (!GetCommTimeouts(hFile, &before)) return FALSE;
    waits = {hFile, before, kNoneSet};
  }
  // Documented: with both read values at MAXDWORD and a constant below it,
  // ReadFile returns at once with what is waiting or arrives, or after the
  // constant. A byte already waiting is taken at once too.
  DWORD constant = dwMilliseconds < MAXDWORD ? dwMilliseconds : MAXDWORD - 1;
  if (waits.constant != constant) {
    COMMTIMEOUTS waiting = waits.before;
    waiting.ReadIntervalTimeout = MAXDWORD;
    waiting.ReadTotalTimeoutMultiplier = MAXDWORD;
    waiting.ReadTotalTimeoutConstant = constant;
    if (!SetCommTimeouts(hFile, &waiting)) return FALSE;
    waits.constant = constant;
  }
  DWORD got = 0;
  if (!ReadFile(hFile, lpFirstByte, 1, &got, nullptr)) return FALSE;
  *lpTaken = got > 1 ? 1 : got;
  return *lpTaken > 0 ? TRUE : FALSE;
}

void EndCommInputWaits(HANDLE hFile) {
  if (hFile == INVALID_HANDLE_VALUE || waits.port != hFile) return;
  if (waits.constant != kNoneSet) SetCommTimeouts(hFile, &waits.before);
  waits = InputWaits{};
}

FARPROC SystemLibraryFunction(const wchar_t* library, const char* function) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  HMODULE module = LoadLibraryW((std::wstring(folder, n) + L"\\" + library).c_str());
  return module != nullptr ? GetProcAddress(module, function) : nullptr;
}

namespace {

// winmm (and the sound libraries it brings) is loaded when a download first
// sets the timer period, not at every start.
using TimerPeriodCall = UINT(WINAPI*)(UINT);
TimerPeriodCall TimerPeriod(const char* name) {
  return reinterpret_cast<TimerPeriodCall>(reinterpret_cast<void*>(SystemLibraryFunction(L"winmm.dll", name)));
}

}  // namespace

// Without winmm the sleeps keep the default period: longer, never shorter.
void BeginPreciseSleeps() {
  static const TimerPeriodCall begin = TimerPeriod("timeBeginPeriod");
  if (begin != nullptr) begin(1);
}
void EndPreciseSleeps() {
  static const TimerPeriodCall end = TimerPeriod("timeEndPeriod");
  if (end != nullptr) end(1);
}

namespace {

std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n) - 1);  // without the terminator
  return wide;
}

}  // namespace

std::FILE* OpenFile(const char* lpFileName, const char* lpMode) {
  std::wstring name = Wide(lpFileName);
  std::wstring mode = Wide(lpMode);
  if (name.empty()) return nullptr;
  return _wfopen(name.c_str(), mode.c_str());
}

// Windows names a reserved device's full path \\.\NAME ("com5.csv" in any
// folder is \\.\COM5), as it does a path given in that form.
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

void ShowProgramText(const char* text, BOOL is_error) {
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

BOOL NamesDiskFile(const char* lpFileName) {
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(Wide(lpFileName).c_str(), MAX_PATH * 4, full, nullptr);
  if (n == 0 || n >= MAX_PATH * 4) return FALSE;
  return std::wcsncmp(full, L"\\\\.\\", 4) == 0 ? FALSE : TRUE;
}

BOOL IsDiskFile(std::FILE* file) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK ? TRUE : FALSE;
}

BOOL EmptyFile(std::FILE* file) {
  if (std::fflush(file) != 0) return FALSE;
  int fd = _fileno(file);
  if (fd < 0) return FALSE;
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) return TRUE;
  return _chsize_s(fd, 0) == 0 ? TRUE : FALSE;
}

BOOL SyncFileToDisk(std::FILE* file) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  if (FlushFileBuffers(handle)) return TRUE;
  // A character device has no buffers to flush.
  DWORD error = GetLastError();
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE || GetFileType(handle) != FILE_TYPE_DISK;
}

const char* Win32LastErrorText() {
  static thread_local char text[512];
  DWORD error = GetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  if (n == 0) std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
  return text;
}
