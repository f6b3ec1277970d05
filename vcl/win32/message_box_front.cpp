// The program's message boxes leave the main window enabled (its timers
// tick and its keys reach it), so nothing of Windows keeps a box above the
// window: the window keeps it there itself.
#include <windows.h>

#include "vcl/win32/win32_backend.h"

namespace vcl::backend::win32 {
namespace {

// A message box this thread shows without an owner, if one is open.
HWND OpenMessageBox(HWND main) {
  struct Search {
    HWND main;
    HWND found;
  } search{main, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND candidate, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        char name[16] = {};
        GetClassNameA(candidate, name, sizeof name);
        if (candidate != s->main && lstrcmpA(name, "#32770") == 0 && IsWindowVisible(candidate) &&
            GetWindow(candidate, GW_OWNER) == nullptr) {
          s->found = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

// A question stays in front: when the window would come above an open
// message box (a click on it), it goes just below the box instead.
void KeepBoxInFront(HWND window, WINDOWPOS* pos) {
  if ((pos->flags & SWP_NOZORDER) != 0) return;
  HWND box = OpenMessageBox(window);
  if (box != nullptr) pos->hwndInsertAfter = box;
}

// The window was raised past the z-order (a press on its frame, which
// Wine's own frame handles itself, or its activation by a click in it):
// the open box is put back on top.
void RaiseOpenBox(HWND window) {
  if (HWND box = OpenMessageBox(window)) {
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(box, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// Once the message that brought the window up has been handled in full:
// under Wine the window's own raise comes after its activation.
void RaiseOpenBoxLater(HWND window) {
  if (OpenMessageBox(window) != nullptr) PostMessageA(window, kRaiseOpenBoxMessage, 0, 0);
}

}  // namespace vcl::backend::win32
