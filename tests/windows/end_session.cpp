// Ends the session for one window as Windows does at log-off, and says
// whether a file was closed by the time the window answered: Windows may
// end the process as soon as WM_ENDSESSION returns.
// Usage: end_session WINDOW_TITLE FILE
// Prints "closed SIZE" (status 0), "open ERROR" (status 1) or "no window"
// (status 2).
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: end_session WINDOW_TITLE FILE\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) {
    std::printf("no window\n");
    return 2;
  }
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 20000, &answer);
  SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 20000, &answer);
  // Share mode 0: refused while any other handle to the file is open.
  HANDLE file = CreateFileA(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("open %lu\n", GetLastError());
    return 1;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  CloseHandle(file);
  std::printf("closed %lld\n", static_cast<long long>(size.QuadPart));
  return 0;
}
