// Where a text for the user from the command line goes.
#pragma once

namespace os {

// Help, version, a wrong option: on the standard output, or the standard
// error when is_error, as a terminal user expects. Windows: where the
// program's output goes (redirected, or the console it was started from),
// otherwise in a message box, since a program with a window has no console
// of its own.
void ShowProgramText(const char* text, bool is_error);

}  // namespace os
