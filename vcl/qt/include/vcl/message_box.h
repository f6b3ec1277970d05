// The message box of the window system, owned by no window.
#pragma once

// The window library's own names for the types of the call.
using UINT = unsigned int;
using HWND = void*;
using LPCSTR = const char*;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;

constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows lpText (plain text; "\r\n" breaks lines) with the caption as given,
// no icon unless asked, and OK or Yes/No buttons. It waits for the answer
// while the rest of the program runs on: the main window stays enabled and
// timers keep firing. For Yes/No, Yes is the default and neither Escape nor
// the close box answers. Returns IDOK, IDYES or IDNO.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
