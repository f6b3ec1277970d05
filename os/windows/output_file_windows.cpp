#include <io.h>
#include <windows.h>

#include <cstdio>

#include "os/output_file.h"
#include "os/windows/windows_helpers.h"

namespace os {
namespace {

HANDLE HandleOf(std::FILE* file) {
  int fd = _fileno(file);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

std::FILE* OpenFile(const char* name, const char* mode) {
  std::wstring wide_name = windows::Utf16(name);
  if (wide_name.empty()) return nullptr;
  return _wfopen(wide_name.c_str(), windows::Utf16(mode).c_str());
}

bool NamesDiskFile(const char* name) { return !windows::NamesDevice(windows::Utf16(name).c_str()); }

bool IsDiskFile(std::FILE* file) {
  HANDLE handle = HandleOf(file);
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

// Opened without FILE_SHARE_DELETE, the file cannot go while it is open.
bool StillNamedBy(std::FILE*, const char*) { return true; }

bool EmptyFile(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  return _chsize_s(_fileno(file), 0) == 0;
}

bool SyncFileToDisk(std::FILE* file) {
  HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (FlushFileBuffers(handle)) return true;
  // A character device has no buffers to flush.
  DWORD error = GetLastError();
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE || GetFileType(handle) != FILE_TYPE_DISK;
}

}  // namespace os
