#include <signal.h>
#include <time.h>

#include <cerrno>

#include "app/end_signals.h"
#include "serial/exclusive_marks.h"
#include "vcl/vcl.h"

namespace {

// When the waiting request came, in seconds of the monotonic clock; 0 while
// none waits.
volatile sig_atomic_t end_requested = 0;
volatile sig_atomic_t end_requested_at = 0;

// A request that has waited this long means the program is stuck where the
// loop does not run (a write the port never takes).
constexpr int kStuckSeconds = 3;

int MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<int>(now.tv_sec);
}

// The last resort: the port free for the next user, then the signal's own
// action.
void EndNow(int signal) {
  serial::LiftExclusiveMarksNow();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void RequestEnd(int signal) {
  int saved_errno = errno;
  if (!end_requested) {
    end_requested = 1;
    end_requested_at = MonotonicSeconds();
    TApplication::CloseMainFormFromSignal();
  } else if (MonotonicSeconds() - end_requested_at >= kStuckSeconds) {
    EndNow(signal);
  }
  errno = saved_errno;
}

}  // namespace

void InstallEndSignals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    sigemptyset(&action.sa_mask);
    // Restarted: a write to the file that a signal interrupts is no failed
    // write.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}
