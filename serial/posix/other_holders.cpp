#include "serial/posix/other_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace serial::posix {
namespace {

// /dev/ptmx and each devpts mount's own ptmx: the multiplexer of pty masters.
bool IsPtyMultiplexer(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2;
}

std::string ReadSmallFile(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// -1 when not a number.
long ParseNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return -1;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  return errno == 0 && value <= INT_MAX ? value : -1;
}

// HDB lock files hold the PID as ten ASCII digits; older ones as a binary int.
pid_t LockOwner(const std::string& file) {
  std::string text = ReadSmallFile(file);
  if (text.empty()) return -1;
  bool ascii = text.find_first_not_of(" \t\n0123456789") == std::string::npos;
  if (ascii) return static_cast<pid_t>(ParseNumber(text.c_str()));
  if (text.size() == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    return binary;
  }
  return -1;
}

// A lock whose process has ended is stale, and says nothing.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool LockedByAnother(const std::string& real_path, const std::vector<std::string>& lock_dirs) {
  std::string name = LockFileName(real_path);
  if (name.empty()) return false;
  for (const std::string& dir : lock_dirs) {
    std::string file = dir;
    file.append("/").append(name);
    pid_t owner = LockOwner(file);
    if (owner != getpid() && ProcessAlive(owner)) return true;
  }
  return false;
}

// N for /dev/pts/N, otherwise -1.
int PtsIndex(const std::string& real_path) {
  static const std::string kPts = "/dev/pts/";
  if (real_path.compare(0, kPts.size(), kPts) != 0) return -1;
  return static_cast<int>(ParseNumber(real_path.c_str() + kPts.size()));
}

int TtyIndexOfMaster(const std::string& fdinfo) {
  std::string text = ReadSmallFile(fdinfo);
  std::size_t at = text.find("tty-index:");
  return at == std::string::npos ? -1 : static_cast<int>(ParseNumber(text.c_str() + at + 10));
}

// One process's descriptors: does it have the device open, and is it the
// pty's far end (its master)?
bool ProcessHolds(const std::string& process_dir, dev_t device, int pts_index) {
  std::string fd_dir = process_dir + "/fd";
  DIR* fds = opendir(fd_dir.c_str());
  if (fds == nullptr) return false;  // gone, or another user's
  bool holds = false;
  bool far_end = false;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    if (st.st_rdev == device)
      holds = true;
    else if (pts_index >= 0 && IsPtyMultiplexer(st) &&
             TtyIndexOfMaster(process_dir + "/fdinfo/" + entry->d_name) == pts_index)
      far_end = true;
  }
  closedir(fds);
  return holds && !far_end;
}

bool OpenedByAnother(const std::string& proc_dir, dev_t device, int pts_index) {
  DIR* processes = opendir(proc_dir.c_str());
  if (processes == nullptr) return false;
  const long self = getpid();
  bool held = false;
  while (!held) {
    dirent* entry = readdir(processes);
    if (entry == nullptr) break;
    long pid = ParseNumber(entry->d_name);
    if (pid <= 0 || pid == self) continue;
    held = ProcessHolds(proc_dir + "/" + entry->d_name, device, pts_index);
  }
  closedir(processes);
  return held;
}

}  // namespace

std::string LockFileName(const std::string& real_path) {
  static const std::string kDev = "/dev/";
  if (real_path.compare(0, kDev.size(), kDev) != 0 || real_path.size() == kDev.size()) return {};
  std::string name = "LCK.." + real_path.substr(kDev.size());
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

bool HeldByAnotherProgram(const std::string& path, const HolderSearch& where) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return false;
  struct stat st;
  if (stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const std::string real_path = resolved;
  return LockedByAnother(real_path, where.lock_dirs) ||
         OpenedByAnother(where.proc_dir, st.st_rdev, PtsIndex(real_path));
}

}  // namespace serial::posix
