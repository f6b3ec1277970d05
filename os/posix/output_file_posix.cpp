#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/output_file_system.h"

namespace os {
namespace {

// A file on a disk, or one of the two devices that take bytes and keep
// none: the null device, and the full one that fails every write (as a full
// disk does). Any other device could send the download somewhere: a serial
// line (even the instrument's own, as commands), a terminal, a printer, a
// disk; a FIFO or a socket, to another program.
bool IsFileOrSink(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && (minor(st.st_rdev) == 3 || minor(st.st_rdev) == 7);
}

// A name that does not exist yet becomes a file. Looked at before the open,
// so that no device is opened at all: an open alone can act (a serial line
// raises its modem lines).
bool NamesFileOrSink(const char* name) {
  struct stat st {};
  return stat(name, &st) != 0 || IsFileOrSink(st);
}

// Writes to a file then wait for the disk, as stdio expects them to.
bool Blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

// The name may lead elsewhere by the time of the open: the open never
// waits (a FIFO made meanwhile would wait for a reader, and the window with
// it), takes no terminal for the program's own, and what it reached is
// looked at again.
std::FILE* OpenToAppend(const char* name) {
  if (!NamesFileOrSink(name)) return nullptr;
  int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !IsFileOrSink(st) || isatty(fd) != 0 || !Blocking(fd)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "ab");
  if (file == nullptr) close(fd);
  return file;
}

// A file keeps its bytes while it is open, with no name left; the user can
// reach them only under a name.
bool HasName(std::FILE* file) {
  struct stat st {};
  return fstat(fileno(file), &st) == 0 && st.st_nlink > 0;
}

bool HoldsExactly(std::FILE* file, unsigned long long size) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return false;
  return !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) == size;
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
