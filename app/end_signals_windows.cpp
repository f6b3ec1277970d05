#include "app/end_signals.h"

// Windows asks a program with a window to end through the window itself
// (WM_CLOSE, WM_ENDSESSION), which the window library hands to the form.
void InstallEndSignals() {}
