// The serial devices of a Linux machine, in the order they get COM numbers.
#pragma once

#include <string>
#include <vector>

namespace serial::posix {

// dev_dir/ttyS*, then ttyUSB*, then ttyACM*, each group in numeric order:
// the folder is read once.
std::vector<std::string> ListSerialDevices(const std::string& dev_dir = "/dev");

// The folder Q7READER_PORT_DIR names, absolute; empty when it is unset or
// empty.
std::string PortFolder();

}  // namespace serial::posix
