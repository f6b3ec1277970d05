#include <windows.h>

#include <string>

#include "serial/port_numbers.h"

namespace serial {

// Every number has its name in the device namespace; whether a port is
// behind it, the open tells.
namespace {

std::string PathOfCom(int n) { return "\\\\.\\COM" + std::to_string(n); }

// From the command line, once at start-up: 0 for every port.
int& ChosenNumber() {
  static int chosen = 0;
  return chosen;
}

}  // namespace

PortNumbers PortNumbers::Now() {
  std::vector<std::string> paths;
  for (int n = 1; n <= kMaxPortNumber; ++n)
    paths.push_back(ChosenNumber() == 0 || ChosenNumber() == n ? PathOfCom(n) : std::string());
  return PortNumbers(std::move(paths), ChosenNumber());
}

bool PortNumbers::Choose(const std::string& port, std::string* error) {
  ChosenNumber() = ComNumberOf(port);
  if (ChosenNumber() > 0 || port.empty()) return true;
  *error = "--port takes COM1 ... COM255, not '" + port + "'";
  return false;
}

// The ports the system has: the names it maps to devices.
std::vector<PortNumbers::Present> PortNumbers::PresentPorts() const {
  std::vector<Present> present;
  for (int n = 1; n <= kMaxPortNumber; ++n) {
    if (PathOf(n).empty()) continue;
    char target[1024];
    std::string name = "COM" + std::to_string(n);
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) present.push_back({n, target, {}});
  }
  return present;
}

std::string PortNumbers::DeviceOf(int) const { return {}; }
std::string PortNumbers::GroupOf(int) const { return {}; }

}  // namespace serial
