// A serial port of our own: one open line to a device, with the calls the
// link above needs and each platform's way kept inside its implementation
// (serial/posix on termios, serial/windows on the COM calls of kernel32).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace serial {

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };
enum class StopBits : std::uint8_t { kOne, kOneAndAHalf, kTwo };

// What a port is set to after it opens. No flow control of either kind; the
// line is raw (no echo, no line editing, no translation of bytes). The
// caller gives every field: a port has no line of its own to fall back on.
struct LineSettings {
  std::uint32_t baud_rate;
  std::uint8_t data_bits;
  Parity parity;
  StopBits stop_bits;
  bool dtr_on;
  bool rts_on;
};

enum class OpenResult {
  kOpened,
  kNotThere,         // no such device (nothing at that COM number)
  kBusy,             // another program holds the port
  kNoPermission,     // the user may not open it (Linux: not in dialout)
  kNoSerialLine,     // it opened, but has no line state: no serial port
  kSettingsRefused,  // the line would not take the settings
  kFailed,           // the system refused it otherwise: LastErrorText says why
  kAlreadyOpen,      // this SerialPort has a port open already
};

// Whether the line is still as Open set it.
enum class LineCheck {
  kAsSet,
  kSetAgain,  // another program had changed it; set again and read back
  kRefused,   // changed, and it would not take the settings again
  kUnknown,   // no settings to read: no port, or its device has gone
};

// What a read that may wait found.
struct Arrival {
  std::uint32_t count = 0;
  bool device_gone = false;  // unplugged, or the far end closed
};

// Not copyable; closes its port when it goes.
class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path` for this program alone and applies `settings`, read back to
  // be sure they took; what waited in the input before is dropped. Linux:
  // marks it (flock, TIOCEXCL), then looks for other holders (open
  // descriptors, lock files): kBusy, unmarked, when there is one. Windows:
  // share mode 0. Refused (kAlreadyOpen) while this port is open. On any
  // result but kOpened the port stays closed.
  OpenResult Open(const std::string& path, const LineSettings& settings);
  // Sets the line again where another program changed it (Linux: stty on
  // the tty; Windows: the DCB, which under Wine follows the tty).
  LineCheck CheckLine();
  bool IsOpen() const;
  // False when no port is open or its device has gone (unplugged, the far
  // end closed): no count to act on. Otherwise *count is what a Read takes
  // at once.
  bool BytesWaiting(std::uint32_t* count);
  // Reads up to `count` bytes of what has arrived: fewer than BytesWaiting
  // said when another opener took some meanwhile. Ask for no more than it
  // said: on Linux a read never waits, but on Windows the port's own
  // time-outs may make it wait for the rest. The number read.
  std::uint32_t Read(void* bytes, std::uint32_t count);
  // Reads what has arrived, up to `most`; when nothing has, waits up to
  // `wait_ms` for the first bytes and takes what came. The thread sleeps
  // while it waits (Linux: poll on the line; Windows: a read that the
  // driver times out), and wakes as soon as bytes come or the device goes.
  // 0 bytes: nothing came in that time, or the device is gone or no port
  // is open (said apart).
  Arrival ReadArrived(void* bytes, std::uint32_t most, std::uint32_t wait_ms);
  // True when every byte went to the line. A line that stops taking bytes
  // fails it: Linux after 2 s without progress, Windows after the line's
  // time for the bytes and 2 s more.
  bool Write(const void* bytes, std::uint32_t count);
  // Drops what was received and not read yet.
  void DiscardInput();
  void Close();
  // The system's own words for the last failure (for tests and diagnostics;
  // the reader tells its users in its own).
  std::string LastErrorText() const;

 private:
  struct State;  // each platform's own
  std::unique_ptr<State> state_;
};

}  // namespace serial
