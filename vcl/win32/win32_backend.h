// What the Win32 backend's files share: the main window, and each file's
// functions the others call (the data they work on is form_data.h's).
#pragma once

#include <windows.h>

#include "vcl/win32/form_data.h"

namespace vcl::backend {

// The main form's window: its end ends the message loop, and dialog-style
// navigation (Tab, Enter) is done for it.
HWND MainWindow();
void SetMainWindow(HWND window);
// A top-level window lost the keyboard (deactivated): a key held as it
// did goes on in another window, and its repeats are not this window's.
void ForgetHeldKey(HWND window);

}  // namespace vcl::backend

namespace vcl::backend::win32 {

// form_window.cpp: a call that failed where the window cannot go on without
// it: the user is told what and why, instead of a null handle being
// carried on.
[[noreturn]] void Fail(const char* what);

// dpi.cpp: the DPI a window shows at, values scaled from the form file's
// 96 DPI and back, the frame around a client area, and a new DPI applied.
UINT DpiOf(HWND window);
int Scaled(int value, UINT dpi);
int Unscaled(int value, UINT dpi);
RECT WindowRectFor(int width, int height, UINT dpi, DWORD style, DWORD ex_style);
void ApplyDpi(HWND window, UINT dpi, const RECT* suggested);

// fonts.cpp: a font of the design at a DPI; made anew in place of *font.
HFONT FontAt(const DesignFont& design, UINT dpi);
void RemakeFont(const DesignFont& design, UINT dpi, HFONT* font);

// layout.cpp: the client area, the controls' places and the labels' sizes.
void FitLabel(HWND label);
void PlaceControl(HWND control, const ControlData& data, UINT dpi);
void LayOutClient(HWND window);
void LayOutClientNow(HWND window, FormData* form);
void KeepRowsApart(HWND window);
void KeepRowsApartNow(HWND window, FormData* form);

// timers.cpp: a WM_TIMER of the form's.
void OnTimer(FormData* form, WPARAM id);

// message_box_front.cpp: the program's open message box stays above the
// main window, however the window comes to the front: its z-order is kept
// below the box, and the box is raised again once the window has come up
// past it (a press on Wine's frame, an activation by a click anywhere in
// it), through a message the window posts itself.
constexpr UINT kRaiseOpenBoxMessage = WM_APP + 1;
void KeepBoxInFront(HWND window, WINDOWPOS* pos);
void RaiseOpenBox(HWND window);
void RaiseOpenBoxLater(HWND window);

// port_arrival.cpp: WM_DEVICECHANGE and its answer, given at once; the
// ports it names reach the program when the window's own
// kPortArrivedMessage comes.
constexpr UINT kPortArrivedMessage = WM_APP + 2;
LRESULT OnDeviceChange(HWND window, FormData* form, WPARAM wparam, LPARAM lparam);
void OnPortsArrived(HWND window, FormData* form);

// form_window.cpp: a call into the program from the window's messages (a
// click, a tick, a close's handler); a window closed while one runs is
// destroyed once the outermost has returned.
void CallProgram(const std::function<void()>& call);

}  // namespace vcl::backend::win32
