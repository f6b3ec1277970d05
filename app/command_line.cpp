#include "app/command_line.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char* kHelp =
    "usage: q7reader [--help] [--version] [window system options]\n"
    "\n"
    "Reader for Duriraz Pro Q7 family instruments on a serial line. It looks for\n"
    "the instrument on every COM port, shows how many memory positions it reports,\n"
    "saves the stored measurements byte for byte into a file you name, and erases\n"
    "the instrument's memory after you confirm.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "The window system's own options (such as -platform NAME, -style NAME,\n"
    "-display DISPLAY) are taken as it takes them.\n"
    "Q7READER_PORT_DIR=DIR: the ports are DIR/com1 ... DIR/com255, and nothing\n"
    "else is probed.\n";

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

int HandleCommandLine(int argc, char** argv, std::string* answer, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      *answer = kHelp;
      return 0;
    }
    if (arg == "--version") {
      *answer = "q7reader " Q7_VERSION "\n";
      return 0;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      *error = "q7reader: unexpected argument '" + std::string(arg) + "' (q7reader --help lists the options)\n";
      return 2;
    }
    std::string_view name = OptionName(arg);
    if (In(name, kWindowSystemFlags)) continue;
    if (In(name, kWindowSystemOptions)) {
      if (arg.find('=') == std::string_view::npos) ++i;  // its value follows
      continue;
    }
    *error = "q7reader: unknown option '" + std::string(arg) + "' (q7reader --help lists the options)\n";
    return 2;
  }
  return -1;
}
