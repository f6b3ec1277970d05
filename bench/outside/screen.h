// The X display seen from outside, as a person sees it: windows found by
// their titles, their first paint, and patches of the screen as they
// change. Every wait has a deadline.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A window that has not painted yet shows the black root of the server
// beneath it (the toolkits' windows have no background of the server's
// own), so the first pixel of another colour is its first paint.
class XScreen {
 public:
  XScreen();
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  bool ok() const { return display_ != nullptr; }

  struct Shown {
    std::chrono::steady_clock::time_point mapped{}, painted{};
  };
  // Since this was made: when a top-level window named `title` maps, and
  // when its first paint shows. False when none did before the deadline.
  bool WaitForFirstPaint(const char* title, std::chrono::steady_clock::time_point deadline, Shown* shown);
  // A viewable top-level window whose title holds `title`, waiting at most
  // `limit`; 0 when none showed. Given a process, only a window of that
  // process (by _NET_WM_PID, where the toolkit sets it): several programs
  // of the same title may be on the screen at once.
  Window FindWindow(const char* title, std::chrono::milliseconds limit, pid_t pid = 0);
  // The pixels of a window's patch, read from the screen; empty when the
  // window is gone or the patch is outside it. Negative x, y count from the
  // right and the bottom.
  std::vector<unsigned long> Patch(Window window, int x, int y, int width, int height);

 private:
  std::string TitleOf(Window window);
  bool OfProcess(Window window, pid_t pid);
  bool Painted(Window window);
  Display* display_;
};

// Records when a window's patch changes, looked at every millisecond on a
// thread (and an X connection) of its own: the status line's texts as they
// are painted.
class PatchRecorder {
 public:
  PatchRecorder(Window window, int x, int y, int width, int height);
  ~PatchRecorder();
  PatchRecorder(const PatchRecorder&) = delete;
  PatchRecorder& operator=(const PatchRecorder&) = delete;
  // The first change at or after `after`; a zero time point when none came.
  std::chrono::steady_clock::time_point FirstChangeAfter(std::chrono::steady_clock::time_point after);

 private:
  void Record(Window window, int x, int y, int width, int height);
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> changes_;
  std::thread thread_;
};

}  // namespace bench
