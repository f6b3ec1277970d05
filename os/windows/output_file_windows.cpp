#include <io.h>
#include <windows.h>

#include <cstdio>

#include "os/output_file_system.h"
#include "os/windows/windows_helpers.h"

namespace os {
namespace {

HANDLE HandleOf(std::FILE* file) {
  int fd = _fileno(file);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// A reserved name is refused before the open (opening COM5 would reach the
// line); a name that led elsewhere by the time of the open shows in what
// the open reached.
std::FILE* OpenToAppend(const char* name) {
  std::wstring wide_name = windows::Utf16(name);
  if (wide_name.empty() || windows::NamesDevice(wide_name.c_str())) return nullptr;
  std::FILE* file = _wfopen(wide_name.c_str(), L"ab");
  if (file == nullptr) return nullptr;
  HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Windows keeps an open file from being removed (it was opened without
// FILE_SHARE_DELETE), and so does Wine for a Windows program; a Linux
// program beside Wine is not held back, nor is another system sharing the
// disk. The open file itself says whether it still has a name.
bool HasName(std::FILE* file) {
  HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;  // NUL: no name to lose
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) return false;
  return info.NumberOfLinks > 0 && !info.DeletePending;
}

bool HoldsExactly(std::FILE* file, unsigned long long size) {
  HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;  // NUL holds nothing
  LARGE_INTEGER now{};
  return GetFileSizeEx(handle, &now) != 0 && static_cast<unsigned long long>(now.QuadPart) == size;
}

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
