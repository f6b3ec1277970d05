#include "win32/port_names.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace win32 {
namespace {

constexpr int kMaxPort = 255;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers above the port range are rejected before they could overflow.
int ParseSmallNumber(std::string_view digits) {
  if (!AllDigits(digits) || digits.size() > 3) return -1;
  return std::atoi(std::string(digits).c_str());
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int PortNumberFromName(std::string_view name) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) name.remove_prefix(kDevicePrefix.size());
  if (name.size() < 4 || !EqualsIgnoringCase(name.substr(0, 3), "COM")) return 0;
  int n = ParseSmallNumber(name.substr(3));
  if (name[3] == '0' || n < 1 || n > kMaxPort) return 0;
  return n;
}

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

std::string DevicePathForPort(int n) {
  if (n < 1 || n > kMaxPort) return {};
  // Set but empty is taken as unset: not a folder, and not the root.
  const char* dir = std::getenv("Q7READER_PORT_DIR");
  if (dir != nullptr && *dir != '\0') return PortDirectory(dir) + "/com" + std::to_string(n);
  std::vector<std::string> devices = ListSerialDevices();
  if (static_cast<size_t>(n) > devices.size()) return {};
  return devices[static_cast<size_t>(n) - 1];
}

std::string ResolveDeviceName(std::string_view name) {
  if (int n = PortNumberFromName(name)) return DevicePathForPort(n);
  return std::string(name);
}

}  // namespace win32
