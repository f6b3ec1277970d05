#include "app/command_line.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line_platform.h"
#include "serial/port_numbers.h"

namespace {

// The help's middle, between the platform's usage line and its options.
constexpr const char* kAbout =
    "Reader for Duriraz Pro Q7 family instruments on a serial line. It looks for\n"
    "the instrument on every COM port, shows how many memory positions it reports,\n"
    "saves the stored measurements byte for byte into a file you name, and erases\n"
    "the instrument's memory after you confirm.\n"
    "\n";

// "COM3  /dev/ttyUSB0  (/dev/serial/by-id/usb-...)", a line a port.
std::string PortListing() {
  std::vector<serial::PortNumbers::Present> ports = serial::PortNumbers::Now().PresentPorts();
  if (ports.empty()) return "No serial ports found.\n";
  std::string text;
  for (const serial::PortNumbers::Present& port : ports) {
    text += "COM" + std::to_string(port.number) + "  " + port.device;
    if (!port.alias.empty()) text += "  (" + port.alias + ")";
    text += "\n";
  }
  return text;
}

// --port PORT or --port=PORT at argv[*i]; *i moves past its value.
bool ChoosePort(int argc, char** argv, int* i, std::string* error) {
  std::string_view arg = argv[*i];
  std::string port;
  if (arg == "--port" && *i + 1 < argc)
    port = argv[++*i];
  else if (arg != "--port")
    port = std::string(arg.substr(7));
  std::string why = "--port needs a port";
  if (!port.empty() && serial::PortNumbers::Choose(port, &why)) return true;
  *error = "q7reader: " + why + " (q7reader --help lists the options)\n";
  return false;
}

}  // namespace

int HandleCommandLine(int argc, char** argv, std::string* answer, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      *answer = std::string(command_line::kUsage) + kAbout + command_line::kOptions;
      return 0;
    }
    if (arg == "--version") {
      *answer = "q7reader " Q7_VERSION "\n";
      return 0;
    }
    if (arg == "--list-ports") {
      *answer = PortListing();
      return 0;
    }
    if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
      if (!ChoosePort(argc, argv, &i, error)) return 2;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      *error = "q7reader: unexpected argument '" + std::string(arg) + "' (q7reader --help lists the options)\n";
      return 2;
    }
    if (int taken = command_line::WindowSystemArguments(argc, argv, i); taken > 0) {
      i += taken - 1;
      continue;
    }
    *error = "q7reader: unknown option '" + std::string(arg) + "' (q7reader --help lists the options)\n";
    return 2;
  }
  return -1;
}
