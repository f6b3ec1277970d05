// On Windows the program's code gets the real Windows API: kernel32 for the
// serial and timing calls, user32 for the message box.
#pragma once

#include <windows.h>

// The calls of our own that Windows has no name for.
#include "win32/own_calls.h"
