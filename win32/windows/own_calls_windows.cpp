// The calls of our own on the real Windows API.
#include <io.h>

#include <cstdio>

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

// A short sleep loop around ClearCommError: a handle opened for synchronous
// use has no input event to wait on, and the reader's port is one such. With
// the timer period at 1 ms (timeBeginPeriod at start) a wake costs what a
// poll costs, never a busy loop.
BOOL WaitCommInput(HANDLE hFile, DWORD dwMilliseconds) {
  const double end = NowMs() + dwMilliseconds;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(hFile, &errors, &status)) return FALSE;
    if (status.cbInQue > 0) return TRUE;
    if (NowMs() >= end) return FALSE;
    Sleep(1);
  }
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
