// The program's waits and its clock: it waits by sleeping, and measures
// time on a steady clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace os {

// Now, on the clock the program's waits are measured by.
std::chrono::steady_clock::time_point Now();

// Sleeps the whole time, even when a signal interrupts it.
void Sleep(std::uint32_t ms);
// The same, for a wait given as a duration.
inline void Sleep(std::chrono::milliseconds wait) { Sleep(static_cast<std::uint32_t>(wait.count())); }

// While one lives, sleeps of a few milliseconds last what they ask
// (Windows: the 1 ms timer period, released again; elsewhere nothing).
// They nest.
class PreciseSleeps {
 public:
  PreciseSleeps();
  ~PreciseSleeps();  // NOLINT(performance-trivially-destructible): Windows gives the period back here
  PreciseSleeps(const PreciseSleeps&) = delete;
  PreciseSleeps& operator=(const PreciseSleeps&) = delete;
};

}  // namespace os
