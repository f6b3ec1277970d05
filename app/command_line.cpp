#include "app/command_line.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_numbers.h"

namespace {

// The help: its usage line, what the program does, and its options, each
// platform naming only what applies there.
constexpr const char* kAbout =
    "Reader for Duriraz Pro Q7 family instruments on a serial line. It looks for\n"
    "the instrument on every COM port, shows how many memory positions it reports,\n"
    "saves the stored measurements byte for byte into a file you name, and erases\n"
    "the instrument's memory after you confirm.\n"
    "\n";

#ifdef _WIN32
constexpr const char* kUsage = "usage: q7reader [--port COMn] [--list-ports] [--help] [--version]\n\n";
constexpr const char* kOptions =
    "  --port COMn   look for the instrument on this port alone (COM1 ... COM255):\n"
    "                nothing is sent to any other port\n"
    "  --list-ports  the COM ports this PC has, with their devices\n"
    "  --help, /?    this text\n"
    "  --version     the version\n"
    "\n"
    "Exit status: 0 after Exit or the window's close; 1 when the instrument gives\n"
    "no count, or sends more at once than the reader takes; 2 for a wrong option.\n";
#else
constexpr const char* kUsage =
    "usage: q7reader [--port PORT] [--list-ports] [--help] [--version]\n"
    "                [window system options]\n"
    "\n";
constexpr const char* kOptions =
    "  --port PORT   look for the instrument on this port alone: COMn as\n"
    "                --list-ports numbers them, or a device's path (such as\n"
    "                /dev/serial/by-id/...); nothing is sent to any other port\n"
    "  --list-ports  the serial ports as the reader numbers them, with their\n"
    "                devices and their /dev/serial/by-id names\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "The window system's own options (such as -platform NAME, -style NAME,\n"
    "-display DISPLAY) are taken as it takes them.\n"
    "Q7READER_PORT_DIR=DIR: the ports are DIR/com1 ... DIR/com255, and nothing\n"
    "else is probed.\n"
    "\n"
    "Exit status: 0 after Exit, the window's close or an end signal; 1 when the\n"
    "instrument gives no count, or sends more at once than the reader takes;\n"
    "2 for a wrong option; 3 without a display.\n";
#endif

#ifndef _WIN32
// The options the window system takes itself, without and with a value.
constexpr const char* kWindowSystemFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
constexpr const char* kWindowSystemOptions[] = {"platform",
                                                "platformpluginpath",
                                                "platformtheme",
                                                "plugin",
                                                "qwindowgeometry",
                                                "qwindowicon",
                                                "qwindowtitle",
                                                "session",
                                                "style",
                                                "stylesheet",
                                                "display",
                                                "geometry",
                                                "name",
                                                "title",
                                                "visual",
                                                "qmljsdebugger",
                                                "font",
                                                "fn",
                                                "bg",
                                                "fg",
                                                "btn"};

// "-name" or "--name", with "=value" allowed; the name alone.
std::string_view OptionName(std::string_view arg) {
  arg.remove_prefix(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
  return arg.substr(0, arg.find('='));
}

bool In(std::string_view name, const auto& list) {
  for (const char* known : list)
    if (name == known) return true;
  return false;
}
#endif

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
      *answer = std::string(kUsage) + kAbout + kOptions;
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
#ifndef _WIN32
    // Windows' window system takes no options of its own.
    std::string_view name = OptionName(arg);
    if (In(name, kWindowSystemFlags)) continue;
    if (In(name, kWindowSystemOptions)) {
      if (arg.find('=') == std::string_view::npos) ++i;  // its value follows
      continue;
    }
#endif
    *error = "q7reader: unknown option '" + std::string(arg) + "' (q7reader --help lists the options)\n";
    return 2;
  }
  return -1;
}
