// The file and text calls of our own on POSIX.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "win32/win32api.h"

void ShowProgramText(const char* text, BOOL is_error) { std::fputs(text, is_error ? stderr : stdout); }

std::FILE* OpenFile(const char* lpFileName, const char* lpMode) { return std::fopen(lpFileName, lpMode); }

BOOL NamesDiskFile(const char*) { return TRUE; }

BOOL IsDiskFile(std::FILE*) { return TRUE; }

BOOL EmptyFile(std::FILE* file) {
  if (std::fflush(file) != 0) return FALSE;
  int fd = fileno(file);
  if (fd < 0) return FALSE;
  if (ftruncate(fd, 0) == 0) return TRUE;
  return errno == EINVAL;  // a device: nothing to empty
}

BOOL SyncFileToDisk(std::FILE* file) {
  int fd = fileno(file);
  if (fd < 0) return FALSE;
  if (fdatasync(fd) == 0) return TRUE;
  // A device or a file system that cannot be synced keeps nothing back.
  return errno == EINVAL || errno == EROFS;
}
