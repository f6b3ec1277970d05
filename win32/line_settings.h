// Translation between the Windows line-settings record and termios.
#pragma once

#include <termios.h>

#include "win32/win32api.h"

namespace win32 {

// Fills dcb from the terminal settings; modem_lines is the TIOCMGET word, or
// -1 where the device has no modem lines (a pseudo-terminal).
void DcbFromTermios(const termios& tio, int modem_lines, DCB* dcb);

// Turns tio into the raw line the record describes. False (tio unchanged)
// when the record asks for something the line cannot do.
bool TermiosFromDcb(const DCB& dcb, termios* tio);

// True when the settings that matter to the line agree; used to check what
// the driver really applied.
bool SameLineSettings(const termios& a, const termios& b);

}  // namespace win32
