// A scripted device behind the reader's serial calls, for what no tty can
// produce: Linux never reports more than 4095 bytes waiting.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "win32/win32api.h"

namespace scripted {

// "scripted" is the one name CreateFileA opens.
inline constexpr const char* kName = "scripted";

struct Script {
  std::deque<DWORD> waiting;        // one count per ClearCommError; 0 once empty
  std::vector<DWORD> reads;         // the size of every ReadFile asked for
  unsigned long long produced = 0;  // bytes handed out so far
  // When each ReadFile came.
  std::vector<std::chrono::steady_clock::time_point> read_times;
  // One per WaitCommInput: true reads the next byte in the wait, as Windows'
  // timed read does; none left, or false, waits without reading.
  std::deque<bool> wait_takes;
  // Waits whose time-outs Windows would keep until EndCommInputWaits, and
  // closes that came while some were still kept (the one handle is the
  // next port's as well).
  bool waits_kept = false;
  int closed_with_waits_kept = 0;
};

Script& Current();
// The byte at stream position i.
char ByteAt(unsigned long long i);

}  // namespace scripted
