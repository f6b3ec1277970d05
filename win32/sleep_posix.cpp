#include <time.h>

#include <cerrno>

#include "win32/win32api.h"

void Sleep(DWORD dwMilliseconds) {
  timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // A signal must not cut the sleep short: the reader's timing relies on it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// nanosleep is as fine as the kernel's timers already.
void BeginPreciseSleeps() {}
void EndPreciseSleeps() {}
