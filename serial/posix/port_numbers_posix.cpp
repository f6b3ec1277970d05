#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "serial/port_numbers.h"
#include "serial/posix/serial_devices.h"

namespace serial {
namespace posix {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> ListSerialDevices(const std::string& dev_dir) {
  static const char* const kGroups[] = {"ttyS", "ttyUSB", "ttyACM"};
  std::vector<std::pair<long, std::string>> found[3];
  if (DIR* dir = opendir(dev_dir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      for (int g = 0; g < 3; ++g) {
        std::string_view prefix = kGroups[g];
        if (name.substr(0, prefix.size()) != prefix) continue;
        std::string_view number = name.substr(prefix.size());
        if (AllDigits(number) && number.size() < 9)
          found[g].emplace_back(std::atol(std::string(number).c_str()), dev_dir + "/" + std::string(name));
      }
    }
    closedir(dir);
  }
  std::vector<std::string> devices;
  for (auto& group : found) {
    std::sort(group.begin(), group.end());
    for (auto& [number, path] : group) devices.push_back(path);
  }
  return devices;
}

namespace {

// The folder Q7READER_PORT_DIR names, made absolute against the working
// directory of the moment the value was first seen: the save dialog changes
// the working directory, and a relative folder must keep naming the same
// ports. A new value (tests set one per case) is resolved anew.
std::string PortDirectory(const char* value) {
  static std::mutex mutex;
  static std::string seen, absolute;
  std::lock_guard<std::mutex> lock(mutex);
  if (value != seen) {
    seen = value;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(value, error);
    absolute = error ? std::string(value) : path.string();
  }
  return absolute;
}

}  // namespace

// Set but empty is taken as unset: not a folder, and not the root.
std::string PortFolder() {
  const char* dir = std::getenv("Q7READER_PORT_DIR");
  return dir != nullptr && *dir != '\0' ? PortDirectory(dir) : std::string();
}

}  // namespace posix

namespace {

// From the command line, once at start-up; absolute, since the save dialog
// moves the working directory.
std::string& ChosenPort() {
  static std::string chosen;
  return chosen;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::vector<std::string> MachinePorts() {
  std::vector<std::string> paths;
  if (std::string folder = posix::PortFolder(); !folder.empty()) {
    for (int n = 1; n <= kMaxPortNumber; ++n) paths.push_back(folder + "/com" + std::to_string(n));
  } else {
    paths = posix::ListSerialDevices();
    if (paths.size() > static_cast<std::size_t>(kMaxPortNumber)) paths.resize(kMaxPortNumber);
  }
  return paths;
}

// The chosen port alone, at its number among the machine's ports (*number);
// a path that is none of them is kept at 1, and *unnumbered says so.
std::vector<std::string> OnlyTheChosen(const std::vector<std::string>& all, const std::string& chosen, int* number,
                                       bool* unnumbered) {
  std::vector<std::string> only(kMaxPortNumber);
  *unnumbered = false;
  if (int n = ComNumberOf(chosen); n > 0) {
    *number = n;
    if (static_cast<std::size_t>(n) <= all.size())
      only[static_cast<std::size_t>(n) - 1] = all[static_cast<std::size_t>(n) - 1];
    return only;
  }
  const std::string device = RealPath(chosen);
  for (std::size_t i = 0; i < all.size() && !device.empty(); ++i) {
    if (RealPath(all[i]) == device) {
      only[i] = chosen;
      *number = static_cast<int>(i) + 1;
      return only;
    }
  }
  only[0] = chosen;
  *number = 1;
  *unnumbered = true;
  return only;
}

}  // namespace

PortNumbers PortNumbers::Now() {
  const std::string& chosen = ChosenPort();
  if (chosen.empty()) return PortNumbers(MachinePorts());
  int number = 0;
  bool unnumbered = false;
  std::vector<std::string> only = OnlyTheChosen(MachinePorts(), chosen, &number, &unnumbered);
  return PortNumbers(std::move(only), number, unnumbered);
}

bool PortNumbers::Choose(const std::string& port, std::string* error) {
  if (port.empty() || ComNumberOf(port) > 0) {
    ChosenPort() = port;
    return true;
  }
  if (port.find('/') == std::string::npos) {
    *error = "--port takes COM1 ... COM255 or a device's path, not '" + port + "'";
    return false;
  }
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(port, failed);
  ChosenPort() = failed ? port : absolute.string();
  return true;
}

std::vector<PortNumbers::Present> PortNumbers::PresentPorts() const {
  // The stable names udev gives USB adapters, by the device they lead to.
  std::vector<std::pair<std::string, std::string>> by_id;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/serial/by-id", error))
    by_id.emplace_back(RealPath(entry.path().string()), entry.path().string());
  const char* dir = std::getenv("Q7READER_PORT_DIR");
  const bool folder = dir != nullptr && *dir != '\0';
  std::vector<Present> present;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    struct stat st {};
    if (paths_[i].empty() || stat(paths_[i].c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    Present port{static_cast<int>(i) + 1, RealPath(paths_[i]), {}};
    if (folder) port.alias = paths_[i];
    for (const auto& [device, name] : by_id)
      if (device == port.device) port.alias = name;
    present.push_back(std::move(port));
  }
  return present;
}

std::string PortNumbers::DeviceOf(int n) const {
  const std::string& path = PathOf(n);
  if (path.empty()) return {};
  std::string device = RealPath(path);
  return device.empty() ? path : device;
}

// root's group is no group to join: such a device is the administrator's.
// Nor is a group that may not both read and write it: a getty's line
// (root:tty, 620) lets the group tty only write to it.
std::string PortNumbers::GroupOf(int n) const {
  struct stat st {};
  const std::string& path = PathOf(n);
  if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_gid == 0) return {};
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

}  // namespace serial
