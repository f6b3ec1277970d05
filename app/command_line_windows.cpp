#include "app/command_line_platform.h"

namespace command_line {

const char* const kUsage = "usage: q7reader [--port COMn] [--list-ports] [--help] [--version]\n\n";
const char* const kOptions =
    "  --port COMn   look for the instrument on this port alone (COM1 ... COM255):\n"
    "                nothing is sent to any other port\n"
    "  --list-ports  the COM ports this PC has, with their devices\n"
    "  --help, /?    this text\n"
    "  --version     the version\n"
    "\n"
    "Exit status: 0 after Exit or the window's close; 1 when the instrument gives\n"
    "no count, or sends more at once than the reader takes; 2 for a wrong option.\n";

// Windows' window system takes no options of its own.
int WindowSystemArguments(int, char**, int) { return 0; }

}  // namespace command_line
