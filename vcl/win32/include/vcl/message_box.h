// The message box of the window system, owned by no window: on Windows it is
// user32's own MessageBoxA, whose loop goes on dispatching the main window's
// timers while it waits.
#pragma once

#include <windows.h>
