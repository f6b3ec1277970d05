// The one serial connection to the instrument: open and configure a port,
// write commands, the receive poll that gathers replies into ComBuf, and the
// reads of a download. The link alone holds the port.
#pragma once

#include <cstdint>
#include <string>

#include "serial/serial_port.h"

// The line the instrument speaks: 19200 baud, 8 data bits, no parity, two
// stop bits, DTR and RTS held off (and no flow control, which the port never
// uses). Every port the link opens is set so.
inline constexpr serial::LineSettings kInstrumentLine{.baud_rate = 19200,
                                                      .data_bits = 8,
                                                      .parity = serial::Parity::kNone,
                                                      .stop_bits = serial::StopBits::kTwo,
                                                      .dtr_on = false,
                                                      .rts_on = false};

constexpr std::uint32_t kComBufSize = 30000;
constexpr std::uint32_t kTransferBufferSize = 10000;

enum class PollResult {
  kNothing,         // no port, or nothing waiting
  kReceived,        // bytes appended to ComBuf
  kDeviceGone,      // the device vanished; the port is still open
  kTooMuchWaiting,  // more than one TransferBuffer waiting; nothing was read
};

// What the link has to tell the user; the words are the window's.
enum class LinkError {
  kNoLineState,      // the port opened but has no line state: no serial line
  kSettingsRefused,  // the line would not take the instrument's settings
  kNoPort,           // a command with no port open
  kBufferBounds,     // the reply is close to the end of ComBuf
};

// Where the link's errors go.
class LinkReporter {
 public:
  virtual ~LinkReporter() = default;
  // Returns once the user has answered it.
  virtual void ShowLinkError(LinkError error) = 0;
};

// What a reset of the reply keeps.
enum class ReplyReset {
  kPositionOnly,  // the next byte goes to the start; the old text stays until then
  kEmptyText,     // and the text is empty at once
};

// Owns the one port: not copyable, and the port is closed when the link goes.
class SerialLink {
 public:
  SerialLink() = default;
  ~SerialLink() { ClosePort(); }
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Where errors go; without a reporter they are written to stderr, by
  // number.
  void ReportTo(LinkReporter* reporter) { reporter_ = reporter; }

  // 0 when the port is open and configured, -1 otherwise. Refused (-1)
  // while a port is open: the open one would be lost.
  int OpenComPort(const char* device_path);
  // True when the last OpenComPort failed because another program holds
  // the port.
  bool LastOpenRefusedAsBusy() const { return last_open_ == serial::OpenResult::kBusy; }
  bool LastOpenRefusedForPermission() const { return last_open_ == serial::OpenResult::kNoPermission; }
  // True when the last OpenComPort found no device behind the path.
  bool LastOpenFoundNoDevice() const { return last_open_ == serial::OpenResult::kNotThere; }
  // True when the system refused the last open for a reason of its own
  // (too many open files, a driver's error); OpenFailureText says which.
  bool LastOpenFailed() const { return last_open_ == serial::OpenResult::kFailed; }
  std::string OpenFailureText() const { return ComHandle.LastErrorText(); }
  // False, after telling the user, when no port is open; otherwise true,
  // whatever the write did.
  bool WriteComPort(const void* bytes, std::uint32_t count);
  // Sets the line again first where another program changed its settings
  // (and tells the user when it would not take them: the command goes all
  // the same, as after every link error).
  bool SendCommand(const char* text);
  // Looks at the line between commands (a download's), setting it again
  // where another program changed it.
  void CheckLine();
  // False when the line was found changed (by a look now, or since the
  // last command was sent): what came meanwhile may have been altered.
  bool LineKeptSinceCommand();
  // Tells the user that no port is open, as a write without one does.
  void ReportNoPort();
  // Discards what has arrived and not been read yet: bytes that were waiting
  // before a command are no reply to it. Does nothing without a port.
  void DiscardWaitingInput();
  // Closes the port, if one is open.
  void ClosePort();
  bool PortOpen() const { return ComHandle.IsOpen(); }
  // True when a port is open but its device has gone away; reads nothing.
  bool DeviceGone();

  // The reply: what the poll gathered since the last reset, as one text.
  const char* Reply() const { return ComBuf; }
  std::uint32_t ReplyLength() const { return ComBufPointer; }
  void ResetReply(ReplyReset reset);
  // One tick of the receive poll.
  PollResult ReceivePoll();

  // The download's read, which bypasses ComBuf: what has arrived, up to
  // `most`, waiting up to `wait_ms` for it when nothing has (each
  // platform's port reads its own way).
  serial::Arrival ReadArrived(void* bytes, std::uint32_t most, std::uint32_t wait_ms) {
    return ComHandle.ReadArrived(bytes, most, wait_ms);
  }

 private:
  friend class SerialLinkTesting;
  void ShowError(LinkError error);
  void AppendToComBuf(const char* bytes, std::uint32_t count);

  // The open port, with its handle inside; closed when the link goes.
  serial::SerialPort ComHandle;
  // The line the instrument speaks, as every open applies it.
  serial::LineSettings ComDcb = kInstrumentLine;
  // Bytes received since the last reset, always followed by a zero byte.
  char ComBuf[kComBufSize]{};
  std::uint32_t ComBufPointer = 0;

  LinkReporter* reporter_ = nullptr;
  serial::OpenResult last_open_ = serial::OpenResult::kOpened;
  bool line_changed_ = false;  // since the last command
  bool bounds_box_showing_ = false;
  bool bounds_box_shown_ = false;  // by the append of this poll
};
