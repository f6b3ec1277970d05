#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/output_file_system.h"

namespace os {

namespace {

// A file, or one of the two devices that take bytes and keep none: the null
// device, and the full one that fails every write (as a full disk does).
// Any other device could send the download somewhere: a serial line (even
// the instrument's own, as commands), a terminal, a printer, a disk.
bool IsFileOrSink(const struct stat& st) {
  if (S_ISBLK(st.st_mode)) return false;
  if (!S_ISCHR(st.st_mode)) return true;
  return major(st.st_rdev) == 1 && (minor(st.st_rdev) == 3 || minor(st.st_rdev) == 7);
}

// A name that does not exist yet becomes a file; a FIFO or a socket would
// hold the open until another program reads it, and the window with it.
bool NamesDiskFile(const char* name) {
  struct stat st {};
  if (stat(name, &st) != 0) return true;
  return !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && IsFileOrSink(st);
}

// Checked again on what the open reached, in case the name changed between.
bool IsDiskFile(std::FILE* file) {
  struct stat st {};
  int fd = fileno(file);
  return fd >= 0 && fstat(fd, &st) == 0 && IsFileOrSink(st) && isatty(fd) == 0;
}

}  // namespace

std::FILE* OpenToAppend(const char* name) {
  if (!NamesDiskFile(name)) return nullptr;
  std::FILE* file = std::fopen(name, "ab");
  if (file != nullptr && !IsDiskFile(file)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// A file keeps its bytes while it is open, with no name left; the user can
// reach them only under a name.
bool HasName(std::FILE* file) {
  struct stat st {};
  return fstat(fileno(file), &st) == 0 && st.st_nlink > 0;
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
