// A scripted device in the serial port's place, for what no tty can
// produce: Linux never reports more than 4095 bytes waiting. A fake, named
// as one: the programs that link it get it instead of the real port.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace scripted {

// "scripted" is the one path the port opens.
inline constexpr const char* kName = "scripted";

struct Script {
  std::deque<std::uint32_t> waiting;  // one count per look; 0 once empty
  std::vector<std::uint32_t> reads;   // the size of every read asked for
  unsigned long long produced = 0;    // bytes handed out so far
  // When each read came.
  std::vector<std::chrono::steady_clock::time_point> read_times;
};

Script& Current();
// The byte at stream position i.
char ByteAt(unsigned long long i);

}  // namespace scripted
