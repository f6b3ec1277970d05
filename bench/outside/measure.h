// CPU and wake-ups of whole processes, measured from outside, and the one
// core that a CPU figure and its floors share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Waits until `done` holds, looking every `step`; false when `limit` passed first.
template <typename Done>
bool WaitUntil(Done done, Clock::duration limit, Clock::duration step = std::chrono::milliseconds(2)) {
  Clock::time_point deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// The core that a CPU figure and its floors share: the last this bench may
// use. What a wake-up costs depends on the core it lands on and on moves
// between cores; on one core together, the figure and its floors pay
// alike, and their ratio is the program's own. -1 with a single core.
int SharedCore();
// This process (the simulated instruments, the watchers) and what it starts
// off the shared core, so that only what is measured runs there.
void LeaveTheSharedCore();
// Every thread of `pid` on `core`; threads started later inherit it.
void PinToCore(pid_t pid, int core);

// Still running: neither gone nor ended and waiting to be reaped.
bool Running(pid_t pid);

struct Rate {
  double percent_of_a_core;
  double wakeups_per_second;
  // Under Wine, its server's share over the same time: it does the timers,
  // the queues and the pumps' work for the program. Negative elsewhere.
  double server_percent = -1;
};

// Each process's rate over one and the same time; under Wine, the server's
// share goes with the first (run no other Wine program meanwhile).
std::vector<Rate> MeasureAll(const std::vector<pid_t>& pids, std::chrono::milliseconds length);
inline Rate Measure(pid_t pid, std::chrono::milliseconds length) { return MeasureAll({pid}, length)[0]; }

// Several samples of one process (or of several over the same times).
struct Rates {
  std::vector<double> percent, wakeups, server;
  void Add(const Rate& rate) {
    percent.push_back(rate.percent_of_a_core);
    wakeups.push_back(rate.wakeups_per_second);
    if (rate.server_percent >= 0) server.push_back(rate.server_percent);
  }
};

// "0.27 % of a core (0.25 to 0.31, 5 runs), 81 wake-ups/s", and Wine's
// server beside it.
std::string Describe(const Rates& rates);

// Samples of processes running side by side, pinned to the shared core and
// measured over the same seconds.
struct SideBySide {
  std::vector<Rates> of;  // one per process, in the order given
  bool all_ran = true;    // none of them ended meanwhile (an ended one costs nothing)
  // Each sample's ratio of process `a`'s CPU to process `b`'s.
  std::vector<double> Ratios(std::size_t a, std::size_t b) const;
};

SideBySide SampleSideBySide(const std::vector<pid_t>& pids, int samples, std::chrono::milliseconds length);

}  // namespace bench
