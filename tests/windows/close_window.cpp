// Closes a window as its close box does, at the moment a test names: once
// its status bar shows a text that begins with PREFIX (read across the
// process boundary, as a screen reader reads it), or at once without one. The window may still be hidden. Then
// waits for the window's process to end, telling each message box it shows
// on the way (and answering it); a box that a quit message takes down at
// once may go unseen.
// Usage: close_window WINDOW_TITLE [STATUS_PREFIX]
// Prints "closed during: TEXT", then "box: TEXT" for each box, then
// "ended STATUS" (status 0); "no window" or "never showed PREFIX (...)"
// (status 2).
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The status bar's text in simple mode (asked for as part 0), read into a
// buffer in the other process: a status bar's own messages carry no text
// across.
std::string StatusText(HWND window, HANDLE process) {
  HWND bar = FindWindowExA(window, nullptr, "msctls_statusbar32", nullptr);
  if (bar == nullptr) return "";
  constexpr SIZE_T kSize = 512;
  void* remote = VirtualAllocEx(process, nullptr, kSize, MEM_COMMIT, PAGE_READWRITE);
  if (remote == nullptr) return "";
  char text[kSize] = {};
  DWORD_PTR length = 0;
  if (SendMessageTimeoutA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, &length))
    ReadProcessMemory(process, remote, text, kSize - 1, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return text;
}

// A visible message box of that process.
HWND OpenBox(DWORD process_id) {
  struct Search {
    DWORD process_id;
    HWND found;
  } search{process_id, nullptr};
  EnumWindows(
      [](HWND candidate, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        char name[16] = {};
        GetClassNameA(candidate, name, sizeof name);
        if (owner == s->process_id && std::strcmp(name, "#32770") == 0 && IsWindowVisible(candidate)) {
          s->found = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message box's text: the longest of its static controls' (Windows and
// Wine give it different ids).
std::string BoxText(HWND box) {
  std::string longest;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM lparam) -> BOOL {
        char name[16] = {};
        GetClassNameA(child, name, sizeof name);
        char text[512] = {};
        if (lstrcmpiA(name, "Static") == 0) GetWindowTextA(child, text, sizeof text);
        auto* found = reinterpret_cast<std::string*>(lparam);
        if (std::strlen(text) > found->size()) *found = text;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: close_window WINDOW_TITLE [STATUS_PREFIX]\n");
    return 2;
  }
  // Up to 20 s for the window: the program may be starting.
  HWND window = nullptr;
  for (int i = 0; i < 2000 && window == nullptr; ++i) {
    window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) Sleep(10);
  }
  if (window == nullptr) {
    std::printf("no window\n");
    return 2;
  }
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id);
  if (process == nullptr) {
    std::printf("no window\n");
    return 2;
  }
  std::string seen = StatusText(window, process);
  if (argc == 3) {
    std::string prefix = argv[2];
    for (int i = 0; i < 2000 && seen.compare(0, prefix.size(), prefix) != 0; ++i) {
      Sleep(10);
      seen = StatusText(window, process);
    }
    if (seen.compare(0, prefix.size(), prefix) != 0) {
      std::printf("never showed %s (it shows \"%s\")\n", argv[2], seen.c_str());
      return 2;
    }
  }
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  std::printf("closed during: %s\n", seen.c_str());
  std::fflush(stdout);
  HWND answered = nullptr;
  for (int i = 0; i < 400; ++i) {
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) break;
    HWND box = OpenBox(process_id);
    if (box != nullptr && box != answered) {
      std::printf("box: %s\n", BoxText(box).c_str());
      std::fflush(stdout);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      answered = box;
    }
  }
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(process, &status);
  if (status == STILL_ACTIVE) {
    std::printf("still running\n");
    return 1;
  }
  std::printf("ended %lu\n", status);
  return 0;
}
