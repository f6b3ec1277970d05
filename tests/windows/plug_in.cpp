// Plays Windows' part when a serial port arrives: Windows tells every
// top-level window with WM_DEVICECHANGE (DBT_DEVICEARRIVAL, a
// DEV_BROADCAST_PORT naming the port), and Wine never sends that message
// itself, only passes on one a program sends. Also reads, across the
// process boundary, what a test needs to see of a window: a text among its
// controls, and the control that has the focus.
// Usage:
//   plug_in arrive WINDOW_TITLE COMn window|broadcast [TEXT]
//     sends the arrival to that window or to every top-level window, and
//     waits up to 20 s for a control of the window to show TEXT.
//     Prints "answered in N ms", whether that was before or after TEXT
//     showed, then "shows TEXT after N ms" (status 0) or
//     "never showed TEXT" (status 1).
//   plug_in shows WINDOW_TITLE TEXT   status 0 when a control shows TEXT now
//   plug_in focus WINDOW_TITLE        prints the focused control's text
// "no window" (status 2) when there is no window of that title.
#include <windows.h>
// clang-format off
#include <dbt.h>
// clang-format on

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text the window system keeps for a control of another process, read
// without a message to it: a window busy with a probe answers messages only
// at its pumps, and its state would have moved on by then.
std::string TextOf(HWND control) {
  char text[512] = {};
  GetWindowTextA(control, text, sizeof text);
  return text;
}

bool Shows(HWND window, const std::string& wanted) {
  struct Search {
    const std::string* wanted;
    bool found;
  } search{&wanted, false};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        s->found = TextOf(child) == *s->wanted;
        return s->found ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

double Milliseconds(const LARGE_INTEGER& from) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(now.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// As Windows sends it: the header's size covers the name and its end.
int Arrive(HWND window, const std::string& port, bool broadcast, const char* text) {
  std::vector<char> message(offsetof(DEV_BROADCAST_PORT_A, dbcp_name) + port.size() + 1, 0);
  auto* header = reinterpret_cast<DEV_BROADCAST_PORT_A*>(message.data());
  header->dbcp_size = static_cast<DWORD>(message.size());
  header->dbcp_devicetype = DBT_DEVTYP_PORT;
  std::memcpy(header->dbcp_name, port.c_str(), port.size() + 1);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(broadcast ? HWND_BROADCAST : window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                      reinterpret_cast<LPARAM>(message.data()), SMTO_ABORTIFHUNG, 5000, &answer);
  std::printf("answered in %.0f ms\n", Milliseconds(start));
  if (text == nullptr) return 0;
  // Answered at once, the probe still to come: the sender never waits for it.
  std::printf("answered %s %s showed\n", Shows(window, text) ? "after" : "before", text);
  for (int i = 0; i < 2000; ++i) {
    if (Shows(window, text)) {
      std::printf("shows %s after %.0f ms\n", text, Milliseconds(start));
      return 0;
    }
    Sleep(10);
  }
  std::printf("never showed %s\n", text);
  return 1;
}

// The focus of the window's thread, wherever the caller's own is.
int PrintFocus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) {
    std::printf("no focus\n");
    return 1;
  }
  std::printf("%s\n", TextOf(info.hwndFocus).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[1] : "";
  if (!((what == "arrive" && (argc == 5 || argc == 6)) || (what == "shows" && argc == 4) ||
        (what == "focus" && argc == 3))) {
    std::fprintf(stderr,
                 "usage: plug_in arrive WINDOW_TITLE COMn window|broadcast [TEXT]\n"
                 "       plug_in shows WINDOW_TITLE TEXT\n"
                 "       plug_in focus WINDOW_TITLE\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[2]);
  if (window == nullptr) {
    std::printf("no window\n");
    return 2;
  }
  if (what == "arrive")
    return Arrive(window, argv[3], std::strcmp(argv[4], "broadcast") == 0, argc == 6 ? argv[5] : nullptr);
  if (what == "shows") return Shows(window, argv[3]) ? 0 : 1;
  return PrintFocus(window);
}
