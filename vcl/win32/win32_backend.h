// What the Win32 backend's files share.
#pragma once

#include <windows.h>

namespace vcl::backend {

// The main form's window: its end ends the message loop, and dialog-style
// navigation (Tab, Enter) is done for it.
HWND MainWindow();
void SetMainWindow(HWND window);

}  // namespace vcl::backend
