#include <string_view>

#include "app/command_line_platform.h"

namespace command_line {

const char* const kUsage =
    "usage: q7reader [--port PORT] [--list-ports] [--help] [--version]\n"
    "                [window system options]\n"
    "\n";
const char* const kOptions =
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

namespace {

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

}  // namespace

int WindowSystemArguments(int argc, char** argv, int i) {
  std::string_view arg = argv[i];
  std::string_view name = OptionName(arg);
  if (In(name, kWindowSystemFlags)) return 1;
  if (!In(name, kWindowSystemOptions)) return 0;
  // Its value follows, unless given with "=".
  return arg.find('=') == std::string_view::npos && i + 1 < argc ? 2 : 1;
}

}  // namespace command_line
