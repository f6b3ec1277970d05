// The program's waits: it waits by sleeping.
#pragma once

#include <cstdint>

namespace os {

// Sleeps the whole time, even when a signal interrupts it.
void Sleep(std::uint32_t ms);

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
