// A bare Win32 window of the reader's size: the floor the Windows program's
// start-up under Wine is compared with (Wine's own start, one window shown).
// With a number of milliseconds as its argument, a timer ticks at that
// interval and does nothing: the floor of the reader idling, which polls
// its port at such a tick.
#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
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
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
