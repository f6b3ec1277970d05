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
}  // namespace posix

PortNumbers PortNumbers::Now() {
  std::vector<std::string> paths;
  // Set but empty is taken as unset: not a folder, and not the root.
  const char* dir = std::getenv("Q7READER_PORT_DIR");
  if (dir != nullptr && *dir != '\0') {
    std::string folder = posix::PortDirectory(dir);
    for (int n = 1; n <= kMaxPortNumber; ++n) paths.push_back(folder + "/com" + std::to_string(n));
  } else {
    paths = posix::ListSerialDevices();
    if (paths.size() > static_cast<std::size_t>(kMaxPortNumber)) paths.resize(kMaxPortNumber);
  }
  return PortNumbers(std::move(paths));
}

std::string PortNumbers::DeviceOf(int n) const {
  const std::string& path = PathOf(n);
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// root's group is no group to join: such a device is the administrator's.
std::string PortNumbers::GroupOf(int n) const {
  struct stat st {};
  const std::string& path = PathOf(n);
  if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_gid == 0) return {};
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

}  // namespace serial
