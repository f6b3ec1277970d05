#include "serial/posix/other_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "serial/posix/serial_devices.h"

namespace serial::posix {
namespace {

constexpr long kDevptsMagic = 0x1cd1;  // statfs' f_type of a devpts mount
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;

// The device the search is about: its number, and for a pty the devpts
// instance its node lives on and its index there.
struct Device {
  dev_t number = 0;
  bool pty = false;
  dev_t instance = 0;
  int pts_index = -1;
};

// A pty's number says its index on its devpts instance; the instance is the
// mount its node lives on.
Device DeviceAt(const std::string& real_path, const struct stat& st) {
  Device device;
  device.number = st.st_rdev;
  struct statfs fs;
  unsigned major_number = major(st.st_rdev);
  if (statfs(real_path.c_str(), &fs) == 0 && fs.f_type == kDevptsMagic && major_number >= kFirstPtsMajor &&
      major_number <= kLastPtsMajor) {
    device.pty = true;
    device.instance = st.st_dev;
    device.pts_index = static_cast<int>((major_number - kFirstPtsMajor) * 256 + minor(st.st_rdev));
  }
  return device;
}

// Why a part of the search could not be made: a process short of
// descriptors or memory cannot read a lock or a process's descriptors, and a
// holder it cannot see is no proof that there is none.
struct Unseen {
  int error = 0;
  void Note(int e) {
    if (error == 0 && (e == EMFILE || e == ENFILE || e == ENOMEM)) error = e;
  }
};

// /dev/ptmx and each devpts mount's own ptmx: the multiplexer of pty masters.
bool IsPtyMultiplexer(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2;
}

// A few bytes of a regular file; nothing of anything else. The lock folders
// are world-writable: a FIFO there would hold a plain open until someone
// writes to it, a link may lead anywhere, a device may answer an open. So
// nothing that is no regular file by its own name is opened, and the open
// itself neither waits, nor follows a link, nor takes a terminal; what it
// opened is checked again, since the name may have changed in between.
std::string ReadSmallFile(const std::string& file, Unseen* unseen) {
  struct stat st;
  if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    unseen->Note(errno);
    return {};
  }
  char buffer[512];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
  }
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

pid_t BinaryInt(const std::string& text) {
  int binary = 0;
  std::memcpy(&binary, text.data(), sizeof binary);
  return binary;
}

// HDB lock files hold the PID as ten ASCII digits; older ones as a binary int.
pid_t LockOwner(const std::string& file, Unseen* unseen) {
  std::string text = ReadSmallFile(file, unseen);
  if (text.empty()) return -1;
  // Four bytes with a NUL among them are a binary int: "90\0\0" is 12345.
  if (text.size() == sizeof(int) && text.find('\0') != std::string::npos) return BinaryInt(text);
  // Written by hand or by other tools: blanks and line ends of any kind
  // around the digits, a leading "+", NULs padding the end.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(std::string(" \t\r\n\0", 5));
  if (first != std::string::npos && last != std::string::npos && first <= last) {
    std::string digits = text.substr(first, last - first + 1);
    if (digits[0] == '+') digits.erase(0, 1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      return static_cast<pid_t>(ParseNumber(digits.c_str()));
  }
  return text.size() == sizeof(int) ? BinaryInt(text) : -1;
}

// A lock whose process has ended is stale, and says nothing.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

void AddName(std::vector<std::string>* names, std::string name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) names->push_back(std::move(name));
}

// The names a program opened through the link `link` may lock under: the
// link's own (LCK..com3, as minicom writes it), and below /dev its path
// with '/' turned to '_', as for a device.
void AddLinkNames(std::vector<std::string>* names, const std::string& link) {
  std::size_t slash = link.find_last_of('/');
  std::string base = slash == std::string::npos ? link : link.substr(slash + 1);
  if (!base.empty()) AddName(names, "LCK.." + base);
  AddName(names, LockFileName(link));
}

// The same device: a pty only on the same devpts instance.
bool SameDevice(const struct stat& st, const Device& device) {
  return S_ISCHR(st.st_mode) && st.st_rdev == device.number && (!device.pty || st.st_dev == device.instance);
}

// Every lock name the device may be held under: its own, and those of the
// path it was opened by and of each link to it (or node of it) in the link
// folders.
std::vector<std::string> LockNames(const std::string& path, const std::string& real_path, const Device& device,
                                   const std::vector<std::string>& link_dirs, Unseen* unseen) {
  std::vector<std::string> names;
  AddName(&names, LockFileName(real_path));
  if (path != real_path) AddLinkNames(&names, path);
  for (const std::string& dir : link_dirs) {
    DIR* links = opendir(dir.c_str());
    if (links == nullptr) {
      unseen->Note(errno);
      continue;
    }
    while (dirent* entry = readdir(links)) {
      if (entry->d_name[0] == '.') continue;
      std::string link = dir + "/" + entry->d_name;
      struct stat st;
      if (stat(link.c_str(), &st) == 0 && SameDevice(st, device)) AddLinkNames(&names, link);
    }
    closedir(links);
  }
  return names;
}

bool LockedByAnother(const std::vector<std::string>& names, const std::vector<std::string>& lock_dirs, Unseen* unseen) {
  for (const std::string& dir : lock_dirs) {
    for (const std::string& name : names) {
      std::string file = dir;
      file.append("/").append(name);
      pid_t owner = LockOwner(file, unseen);
      if (owner != getpid() && ProcessAlive(owner)) return true;
    }
  }
  return false;
}

int TtyIndexOfMaster(const std::string& fdinfo, Unseen* unseen) {
  std::string text = ReadSmallFile(fdinfo, unseen);
  std::size_t at = text.find("tty-index:");
  return at == std::string::npos ? -1 : static_cast<int>(ParseNumber(text.c_str() + at + 10));
}

// A descriptor's target is looked at only when its link names a device: a
// stat follows the link to the file itself, and a file on a hung NFS or
// FUSE mount would hold the stat, and the open with it.
bool DeviceDescriptor(const std::string& link, struct stat* st) {
  char target[PATH_MAX];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  if (std::strncmp(target, "/dev/", 5) != 0) return false;
  return stat(link.c_str(), st) == 0;
}

// One process's descriptors: does it have the device open, and is it the
// pty's far end (its master)?
bool ProcessHolds(const std::string& process_dir, const Device& device, Unseen* unseen) {
  std::string fd_dir = process_dir + "/fd";
  DIR* fds = opendir(fd_dir.c_str());
  if (fds == nullptr) {
    unseen->Note(errno);
    return false;  // gone, or another user's
  }
  bool holds = false;
  bool far_end = false;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    if (!DeviceDescriptor(fd_dir + "/" + entry->d_name, &st)) continue;
    if (SameDevice(st, device))
      holds = true;
    else if (device.pts_index >= 0 && IsPtyMultiplexer(st) &&
             TtyIndexOfMaster(process_dir + "/fdinfo/" + entry->d_name, unseen) == device.pts_index)
      far_end = true;
  }
  closedir(fds);
  return holds && !far_end;
}

bool OpenedByAnother(const std::string& proc_dir, const Device& device, Unseen* unseen) {
  DIR* processes = opendir(proc_dir.c_str());
  if (processes == nullptr) {
    unseen->Note(errno);
    return false;
  }
  const long self = getpid();
  bool held = false;
  while (!held) {
    dirent* entry = readdir(processes);
    if (entry == nullptr) break;
    long pid = ParseNumber(entry->d_name);
    if (pid <= 0 || pid == self) continue;
    held = ProcessHolds(proc_dir + "/" + entry->d_name, device, unseen);
  }
  closedir(processes);
  return held;
}

std::unique_ptr<HolderSearch>& TestsSearch() {
  static std::unique_ptr<HolderSearch> search;
  return search;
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

bool HeldByAnotherProgram(const std::string& path, const HolderSearch& where, int* unseen_error) {
  if (unseen_error != nullptr) *unseen_error = 0;
  if (where.on_start) where.on_start();
  const std::string real_path = RealPath(path);
  struct stat st;
  if (real_path.empty() || stat(real_path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const Device device = DeviceAt(real_path, st);
  Unseen unseen;
  const bool held =
      LockedByAnother(LockNames(path, real_path, device, where.link_dirs, &unseen), where.lock_dirs, &unseen) ||
      OpenedByAnother(where.proc_dir, device, &unseen);
  if (unseen_error != nullptr) *unseen_error = unseen.error;
  return held;
}

HolderSearch SearchForOpen() {
  if (TestsSearch() != nullptr) return *TestsSearch();
  HolderSearch search;
  if (std::string folder = PortFolder(); !folder.empty()) search.link_dirs.push_back(folder);
  return search;
}

void SetSearchForOpen(const HolderSearch* search) {
  TestsSearch() = search != nullptr ? std::make_unique<HolderSearch>(*search) : nullptr;
}

}  // namespace serial::posix
