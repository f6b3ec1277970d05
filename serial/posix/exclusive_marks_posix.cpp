#include <sys/ioctl.h>

#include <atomic>

#include "serial/exclusive_marks.h"
#include "serial/posix/exclusive_registry.h"

namespace {

// The mark belongs to the tty, not to our descriptor: it outlives the
// process while anyone else (a pty's master, a virtual port's driver) holds
// the tty open, and would refuse the next reader. Kept in a fixed array of
// atomics so that a signal handler may walk it.
constexpr int kMaxMarked = 16;
std::atomic<int> marked[kMaxMarked] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

bool Remember(int fd) {
  for (std::atomic<int>& slot : marked) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return true;
  }
  return false;
}

bool Forget(int fd) {
  for (std::atomic<int>& slot : marked) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return true;
  }
  return false;
}

}  // namespace

namespace serial::posix {

bool MarkExclusive(int fd) {
  if (ioctl(fd, TIOCEXCL) != 0) return false;
  // Without a free slot the mark still holds; only the last resort misses it.
  Remember(fd);
  return true;
}

void LiftExclusiveMark(int fd) {
  Forget(fd);
  ioctl(fd, TIOCNXCL);
}

void ForgetExclusiveMark(int fd) { Forget(fd); }

}  // namespace serial::posix

void serial::LiftExclusiveMarksNow() noexcept {
  for (std::atomic<int>& slot : marked) {
    int fd = slot.exchange(-1);
    if (fd >= 0) ioctl(fd, TIOCNXCL);  // async-signal-safe
  }
}
