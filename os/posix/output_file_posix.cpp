#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/output_file.h"

namespace os {

std::FILE* OpenFile(const char* name, const char* mode) { return std::fopen(name, mode); }

bool NamesDiskFile(const char*) { return true; }

bool IsDiskFile(std::FILE*) { return true; }

bool StillNamedBy(std::FILE* file, const char* name) {
  struct stat open_file {};
  struct stat named {};
  if (fstat(fileno(file), &open_file) != 0 || stat(name, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool EmptyFile(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  int fd = fileno(file);
  if (fd < 0) return false;
  if (ftruncate(fd, 0) == 0) return true;
  return errno == EINVAL;  // a device: nothing to empty
}

bool SyncFileToDisk(std::FILE* file) {
  int fd = fileno(file);
  if (fd < 0) return false;
  if (fdatasync(fd) == 0) return true;
  // A device or a file system that cannot be synced keeps nothing back.
  return errno == EINVAL || errno == EROFS;
}

}  // namespace os
