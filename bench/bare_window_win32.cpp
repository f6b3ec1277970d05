// A bare Win32 window of the reader's size: the floor the Windows program's
// start-up and scan under Wine are compared with (Wine's own start, one
// window shown).
//   bare_window.exe [TICK_MS] [--scan-first | --scan-on-return] | --sleeper
// With a number of milliseconds, a timer ticks at that interval and does
// nothing: the floor of the reader idling, which polls its port at such a
// tick. --scan-first does, before the window shows, the least a start-up
// scan must do (open every COM port and pump once after each, with the
// pauses the design waits); --scan-on-return does the same scan when Enter
// is pressed, and sends a carriage return to the first port that opens: the
// floor of Connect's scan. --sleeper shows no window and only sleeps 16 ms
// at a time, with the 1 ms timer period the download's short sleeps run
// under: the floor of a download at the line rate, which wakes as often.
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool scan_on_return = false;

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Both banks, as the reader scans them; true once a port opened and took
// the probe's carriage return.
bool Scan() {
  for (int bank : {0, 128}) {
    for (int i = 1; i <= 127; ++i) {
      std::string path = "\\\\.\\COM" + std::to_string(bank + i);
      HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (port != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        bool sent = WriteFile(port, "\r", 1, &written, nullptr) && written == 1;
        CloseHandle(port);
        return sent;
      }
      Pump();
    }
    Pump();
    Sleep(200);
  }
  return false;
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_KEYDOWN && wparam == VK_RETURN && scan_on_return) {
    Scan();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
  if (std::strstr(arguments, "--sleeper") != nullptr) {
    timeBeginPeriod(1);
    for (;;) Sleep(16);
  }
  bool scan_first = std::strstr(arguments, "--scan-first") != nullptr;
  scan_on_return = std::strstr(arguments, "--scan-on-return") != nullptr;
  WNDCLASSEXA type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = Procedure;
  type.hInstance = instance;
  type.hCursor = LoadCursor(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  type.lpszClassName = "Q7BareWindow";
  if (RegisterClassExA(&type) == 0) return 1;
  HWND window = CreateWindowExA(0, "Q7BareWindow", "q7 bench bare window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 561, 178, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  int tick = std::atoi(arguments);
  if (tick > 0) SetTimer(window, 1, static_cast<UINT>(tick), nullptr);
  if (scan_first) {
    Scan();
    Pump();
    Sleep(300);
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
