#include <string>

#include "serial/port_numbers.h"

namespace serial {

// Every number has its name in the device namespace; whether a port is
// behind it, the open tells.
PortNumbers PortNumbers::Now() {
  std::vector<std::string> paths;
  for (int n = 1; n <= kMaxPortNumber; ++n) paths.push_back("\\\\.\\COM" + std::to_string(n));
  return PortNumbers(std::move(paths));
}

std::string PortNumbers::DeviceOf(int) const { return {}; }
std::string PortNumbers::GroupOf(int) const { return {}; }

}  // namespace serial
