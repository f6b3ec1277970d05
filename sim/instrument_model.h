// The instrument's side of the protocol, without any transport: bytes in,
// replies out. The faults a real line or a wrong device shows are options.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

inline constexpr size_t kNever = std::numeric_limits<size_t>::max();

enum class CountStyle {
  kPlain,         // "25\r\n>"
  kLeadingBlank,  // " 25\r\n>"
  kLetterFirst,   // "E25\r\n>"
  kOversized,     // "25" and then far more text than the reader buffers
};

struct InstrumentOptions {
  int memory_count = 25;
  // What "ML" sends; empty means one CSV line per memory position.
  std::string stream;
  bool stream_given = false;

  bool silent = false;             // answers nothing at all
  bool echo = false;               // sends back what it receives, nothing else
  bool no_identification = false;  // prompts, but "I" gets no identification
  CountStyle count_style = CountStyle::kPlain;
  int count_delay_ms = 0;               // before the reply to "MN"
  int count_delay_after_erase_ms = -1;  // replaces count_delay_ms once "ME" came
  size_t oversized_bytes = 45000;       // text after the number for kOversized
  std::string count_reply;              // when not empty, "MN" gets exactly this

  size_t pause_at = kNever;      // stream offset where the stream stops ...
  int pause_ms = 0;              // ... for this long
  size_t unplug_after = kNever;  // stream bytes sent before the line is cut
  size_t flood_bytes = 0;        // sent unasked after the first count reply
  std::string unplug_on;         // this command ("\r", "I", "MN") cuts the line instead of an answer
  // The stream in bursts of this many bytes, each burst_gap_ms after the
  // one before (the pause, where there is one, in place of that gap); 0:
  // in one piece.
  size_t burst_bytes = 0;
  int burst_gap_ms = 0;

  std::string erase_reply = "\r\n>";

  // The reply to this command ("I", "MN", "ME") goes on with reply_tail
  // after reply_tail_ms: a reply longer or later than the reader waits for.
  std::string reply_tail_on;
  std::string reply_tail;
  int reply_tail_ms = 0;
};

// An instrument whose "ML" answer is `stream`, the rest as by default.
inline InstrumentOptions Streaming(std::string stream) {
  InstrumentOptions options;
  options.stream = std::move(stream);
  options.stream_given = true;
  return options;
}

// One piece of what the instrument sends.
struct Output {
  std::string bytes;
  int delay_before_ms = 0;
  bool unplug_after = false;  // cut the line once these bytes were taken
};

struct Command {
  std::string text;  // "\r", "I", "MN", "ML", "ME", or the unknown bytes
};

class InstrumentModel {
 public:
  explicit InstrumentModel(InstrumentOptions options);

  // Bytes from the reader, in any chunking; returns the replies they cause
  // and appends each complete command to `commands`.
  std::vector<Output> Receive(std::string_view bytes, std::vector<Command>* commands);

  int MemoryCount() const { return count_; }
  const std::string& Stream() const { return stream_; }

 private:
  std::vector<Output> Answer(const std::string& command);
  std::vector<Output> StreamOutputs() const;
  std::string CountReply() const;

  InstrumentOptions options_;
  int count_;
  std::string stream_;
  std::string flood_;    // made ahead: making it must not delay the count reply
  std::string pending_;  // a command begun but not complete ("M")
  bool flooded_ = false;
  bool erased_ = false;
};

// Measurement lines, one per memory position: position, date and time,
// value, unit, status.
std::string MeasurementCsv(int positions);

// `size` bytes of CSV lines, cut where the size ends.
std::string CsvOfSize(size_t size);

// `size` bytes cycling through every byte value, NUL, CR and LF included.
std::string BinaryOfSize(size_t size);

}  // namespace sim
