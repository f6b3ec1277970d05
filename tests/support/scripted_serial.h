// A serial port played from a script, in the real port's place, for what no
// tty can produce: more than 4095 bytes waiting (Linux never reports more),
// or a line that answers anything at any moment of a virtual clock (the jobs
// fuzzer). A fake, named as one: the programs that link
// scripted_serial.cpp get it instead of the real port, and the rest of the
// reader stays the real one.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace scripted {

// The far end of the one line the fake port opens.
class Line {
 public:
  virtual ~Line() = default;
  // True when `path` is this line; it has just been opened.
  virtual bool Open(const std::string& path) = 0;
  // The device has gone (the cable pulled): no count, no reads, no writes.
  virtual bool Gone() { return false; }
  // What a look at the line finds waiting.
  virtual std::uint32_t Waiting() = 0;
  // Up to `count` bytes of what has arrived; the number given.
  virtual std::uint32_t Take(char* bytes, std::uint32_t count) = 0;
  // A look found `count` bytes more than were then read: they stay waiting.
  virtual void Leave(std::uint32_t /*count*/) {}
  // What the reader wrote.
  virtual void Receive(const char* /*bytes*/, std::uint32_t /*count*/) {}
  // The reader waits up to `ms` for input.
  virtual void Wait(std::uint32_t /*ms*/) {}
  // The reader drops what has arrived and not been read.
  virtual void Discard() {}
};

// The line the port plays from now on; the script below when given none.
void Play(Line* line);

// "scripted" is the one path the script's line opens.
inline constexpr const char* kName = "scripted";

// A line of counts: each look finds the next count waiting (0 once they run
// out), and every read is handed bytes of one fixed stream.
struct Script : Line {
  std::deque<std::uint32_t> waiting;  // one count per look; 0 once empty
  std::vector<std::uint32_t> reads;   // the size of every read asked for
  unsigned long long produced = 0;    // bytes handed out so far
  // When each read came.
  std::vector<std::chrono::steady_clock::time_point> read_times;

  bool Open(const std::string& path) override { return path == kName; }
  std::uint32_t Waiting() override;
  std::uint32_t Take(char* bytes, std::uint32_t count) override;
  void Leave(std::uint32_t count) override { waiting.push_front(count); }
};

// The script, played unless another line is.
Script& Current();
// The byte at stream position i.
char ByteAt(unsigned long long i);

}  // namespace scripted
