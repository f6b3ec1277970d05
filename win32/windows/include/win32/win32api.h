// On Windows the program's code gets the real Windows API: kernel32 for the
// serial and timing calls, user32 for the message box.
#pragma once

#include <windows.h>

// The calls of our own that Windows has no name for.
#include "win32/own_calls.h"

// A function of a system library, for libraries a start does not need: the
// library is loaded by its full name in the system folder, so that no copy
// elsewhere on the search path is taken for it. Null when either is missing.
FARPROC SystemLibraryFunction(const wchar_t* library, const char* function);
