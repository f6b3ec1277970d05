#include <time.h>

#include <cerrno>

#include "os/sleep.h"

namespace os {

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

void Sleep(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal must not cut the sleep short: the reader's timing relies on it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// nanosleep is as fine as the kernel's timers already.
PreciseSleeps::PreciseSleeps() = default;
PreciseSleeps::~PreciseSleeps() = default;

}  // namespace os
