// The watch for ports that appear, on inotify: one descriptor for the
// message loop to wait on, no timer. A new entry in the watched folder is a
// port when the machine's numbering gives it a number.
#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "serial/port_numbers.h"
#include "serial/port_watch.h"
#include "serial/posix/serial_devices.h"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAppearMask = IN_CREATE | IN_MOVED_TO;

struct WatchedFolder {
  std::string path;
  bool appearances = false;  // watched for new entries (not only for a retry)
  std::uint32_t mask = 0;
};

// A port refused for permission just after it appeared: its node, by the
// folder it is in and its name there (a link's target, for a link).
struct Retry {
  std::string folder, name;
  Clock::time_point appeared;
};

// Only a device can be a port: a link to a file, a folder or nothing is
// left for Connect, which says what it is.
bool IsDevice(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool SameEntry(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string PortFolder() {
  const char* dir = std::getenv("Q7READER_PORT_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(dir, error);
  return error ? std::string(dir) : path.lexically_normal().string();
}

}  // namespace

struct PortWatch::State {
  int fd = -1;
  std::string dev_dir;
  bool numbered_by_dev_dir = false;                                   // no port folder, no chosen port
  std::map<int, WatchedFolder> folders;                               // by watch descriptor
  std::map<int, std::pair<std::string, Clock::time_point>> appeared;  // port -> its path, when
  std::map<int, Retry> retries;                                       // by port
  std::vector<int> told;
  std::string trouble;  // why the watch could not start; empty while it runs

  void WatchFolder(const std::string& path, bool appearances, bool attributes) {
    auto found = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.second.path == path; });
    WatchedFolder folder = found != folders.end() ? found->second : WatchedFolder{path};
    folder.appearances = folder.appearances || appearances;
    std::uint32_t mask = (folder.appearances ? kAppearMask : 0u) | (attributes ? IN_ATTRIB : 0u);
    if (found != folders.end() && found->second.mask == mask) return;
    if (mask == 0) {
      if (found == folders.end()) return;
      inotify_rm_watch(fd, found->first);
      folders.erase(found);
      return;
    }
    int wd = inotify_add_watch(fd, path.c_str(), mask | IN_ONLYDIR);
    if (wd < 0) {
      // Out of inotify's watches: what appears there is never told.
      if (appearances && (errno == ENOSPC || errno == ENOMEM)) trouble = std::strerror(errno);
      return;
    }
    folder.mask = mask;
    folders[wd] = folder;
  }

  // Attributes are watched in a folder only while a retry waits there: a
  // folder such as /dev would otherwise wake the program for nothing.
  void UpdateAttributeWatches() {
    std::vector<std::string> paths;
    for (const auto& [wd, folder] : folders) paths.push_back(folder.path);
    for (const std::string& path : paths) {
      bool wanted = std::any_of(retries.begin(), retries.end(), [&](const auto& r) { return r.second.folder == path; });
      WatchFolder(path, false, wanted);
    }
  }

  // The number the machine's ports give `path` now; 0 for none.
  int NumberOf(const std::string& path) const {
    if (numbered_by_dev_dir) {
      std::vector<std::string> devices = posix::ListSerialDevices(dev_dir);
      auto it = std::find(devices.begin(), devices.end(), path);
      long n = it - devices.begin() + 1;
      return it != devices.end() && n <= kMaxPortNumber ? static_cast<int>(n) : 0;
    }
    const PortNumbers ports = PortNumbers::Now();
    for (int n = 1; n <= kMaxPortNumber; ++n)
      if (!ports.PathOf(n).empty() && SameEntry(ports.PathOf(n), path)) return n;
    return 0;
  }

  void Report(int n, std::vector<int>* arrived) {
    if (n > 0 && std::find(arrived->begin(), arrived->end(), n) == arrived->end()) arrived->push_back(n);
  }

  void Take(const inotify_event& event, std::vector<int>* arrived) {
    auto folder = folders.find(event.wd);
    if (folder == folders.end() || event.len == 0) return;
    const std::string name = event.name;
    if ((event.mask & kAppearMask) != 0 && folder->second.appearances) {
      std::string path = folder->second.path + "/" + name;
      int n = NumberOf(path);
      if (n > 0 && IsDevice(path)) {
        appeared[n] = {path, Clock::now()};
        Report(n, arrived);
      }
    }
    if ((event.mask & IN_ATTRIB) != 0) {
      for (auto it = retries.begin(); it != retries.end();) {
        if (it->second.folder == folder->second.path && it->second.name == name) {
          if (Clock::now() - it->second.appeared <= kPermissionGrace) Report(it->first, arrived);
          it = retries.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
};

PortWatch::PortWatch(const std::string& dev_dir) : state_(std::make_unique<State>()) {
  state_->dev_dir = dev_dir;
  state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->fd < 0) {
    state_->trouble = std::strerror(errno);
    return;
  }
  const std::string port_folder = PortFolder();
  const PortNumbers ports = PortNumbers::Now();
  state_->numbered_by_dev_dir = port_folder.empty() && !ports.OneChosen();
  // A chosen port's path may be anywhere (/dev/serial/by-id/...): its folder
  // is watched too.
  if (ports.OneChosen()) {
    for (int n = 1; n <= kMaxPortNumber; ++n)
      if (!ports.PathOf(n).empty())
        state_->WatchFolder(std::filesystem::path(ports.PathOf(n)).parent_path().string(), true, false);
  }
  state_->WatchFolder(port_folder.empty() ? dev_dir : port_folder, true, false);
}

PortWatch::~PortWatch() {
  if (state_->fd >= 0) close(state_->fd);
}

int PortWatch::Descriptor() const { return state_->fd; }

std::string PortWatch::Trouble() const { return state_->trouble; }

// With a chosen port, only that one: the numbers without a path are none.
void PortWatch::Told(const std::string& name) {
  int n = ComNumberOf(name);
  if (n > 0 && !PortNumbers::Now().PathOf(n).empty()) state_->told.push_back(n);
}

std::vector<int> PortWatch::TakeArrived() {
  std::vector<int> arrived;
  for (int n : state_->told) state_->Report(n, &arrived);
  state_->told.clear();
  alignas(inotify_event) char buffer[8 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    ssize_t got = state_->fd < 0 ? -1 : read(state_->fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      state_->Take(*event, &arrived);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A retry past its time is dropped here, at the next event: no timer.
  for (auto it = state_->retries.begin(); it != state_->retries.end();)
    it = Clock::now() - it->second.appeared > kPermissionGrace ? state_->retries.erase(it) : std::next(it);
  state_->UpdateAttributeWatches();
  return arrived;
}

void PortWatch::RetryWhenAttributesChange(int n) {
  auto seen = state_->appeared.find(n);
  if (seen == state_->appeared.end() || Clock::now() - seen->second.second > kPermissionGrace) return;
  // A link's attributes never change: its target's do, in its own folder.
  std::error_code error;
  std::filesystem::path node = std::filesystem::canonical(seen->second.first, error);
  if (error) return;
  state_->retries[n] = {node.parent_path().string(), node.filename().string(), seen->second.second};
  state_->WatchFolder(node.parent_path().string(), false, true);
}

}  // namespace serial
