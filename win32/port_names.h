// How a Windows port name such as "\\.\COM3" reaches a Linux device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The port number in "\\.\COMn" or "COMn" (1 ... 255); 0 when the name is not
// of that form.
int PortNumberFromName(std::string_view name);

// The serial devices present, in COM order: /dev/ttyS*, then /dev/ttyUSB*,
// then /dev/ttyACM*, each group in numeric order.
std::vector<std::string> ListSerialDevices(const std::string& dev_dir = "/dev");

// The path that port n is opened through: DIR/comN when Q7READER_PORT_DIR is
// set, otherwise the n-th device of ListSerialDevices(). Empty when there is
// no such port.
std::string DevicePathForPort(int n);

// The path CreateFileA opens for a name: the device of a COM port name, or
// the name itself.
std::string ResolveDeviceName(std::string_view name);

}  // namespace win32
