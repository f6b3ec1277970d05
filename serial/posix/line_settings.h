// The port's line settings as termios has them.
#pragma once

#include <termios.h>

#include "serial/serial_port.h"

namespace serial::posix {

// Turns tio into the raw line `settings` describe. False (tio unchanged)
// when they ask for something termios cannot do (a rate it has no code for).
bool TermiosFromSettings(const LineSettings& settings, termios* tio);

// True when the settings that matter to the line agree; used to check what
// the driver really applied.
bool SameLineSettings(const termios& a, const termios& b);

}  // namespace serial::posix
