// The one serial connection to the instrument: open and configure a port,
// write commands, the receive poll that gathers replies into ComBuf, and the
// reads of a download. The link alone holds the port.
#pragma once

#include <cstdint>

#include "win32/win32api.h"

constexpr DWORD kComBufSize = 30000;
constexpr DWORD kTransferBufferSize = 10000;

enum class PollResult {
  kNothing,         // no port, or nothing waiting
  kReceived,        // bytes appended to ComBuf
  kDeviceGone,      // the device vanished; the port is still open for the caller to close
  kTooMuchWaiting,  // more than one TransferBuffer waiting: the caller ends the program
};

// How the link tells the user of its errors: the window the jobs use.
class LinkReporter {
 public:
  virtual ~LinkReporter() = default;
  // An error box with an OK button and an empty caption; returns once the
  // user has answered it.
  virtual void ShowLinkError(const char* text) = 0;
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

  // Where errors go; without a reporter they are written to stderr.
  void ReportTo(LinkReporter* reporter) { reporter_ = reporter; }

  // 0 when the port is open and configured, -1 otherwise. Refused (-1)
  // while a port is open: the open one would be lost.
  int OpenComPort(const char* device_path);
  // True when the last OpenComPort failed because another program holds
  // the port (as Windows says it: ERROR_ACCESS_DENIED).
  bool LastOpenRefusedAsBusy() const { return last_open_busy_; }
  // False, after telling the user, when no port is open; otherwise true,
  // whatever the write did.
  bool WriteComPort(const void* bytes, DWORD count);
  bool SendCommand(const char* text);
  // Tells the user that no port is open, as a write without one does.
  void ReportNoPort();
  // Discards what has arrived and not been read yet: bytes that were waiting
  // before a command are no reply to it. Does nothing without a port.
  void DiscardWaitingInput();
  // Closes the port, if one is open.
  void ClosePort();
  bool PortOpen() const { return ComHandle != INVALID_HANDLE_VALUE; }
  // True when a port is open but its device has gone away; reads nothing.
  bool DeviceGone();

  // The reply: what the poll gathered since the last reset, as one text.
  const char* Reply() const { return ComBuf; }
  std::uint32_t ReplyLength() const { return ComBufPointer; }
  void ResetReply(ReplyReset reset);
  // One tick of the receive poll.
  PollResult ReceivePoll();
  // Appends received bytes; exposed for the poll's tests and fuzzing.
  void AppendToComBuf(const char* bytes, DWORD count);

  // The download's reads, which bypass ComBuf. False when the device is
  // gone (no count to act on); otherwise *waiting is what can be read now.
  bool WaitingCount(DWORD* waiting);
  // Reads `count` bytes of what is waiting (no more than WaitingCount said:
  // a read may block until it has them all); the number read.
  DWORD Read(void* bytes, DWORD count);
  // Waits up to `ms` for input; returns early when bytes come or the device
  // goes. (Where the wait reads the first byte, the link keeps it ahead of
  // the rest: the waiting count, the reads and the poll include it.)
  void WaitForInput(DWORD ms);
  // After a run of waits: the port's own read time-outs back (Windows'
  // waits keep theirs from one wait to the next). Closing does it too.
  void EndInputWaits();

 private:
  void ShowError(const char* text);

  HANDLE ComHandle = INVALID_HANDLE_VALUE;
  DCB ComDcb{};
  // Bytes received since the last reset, always followed by a zero byte.
  char ComBuf[kComBufSize]{};
  std::uint32_t ComBufPointer = 0;

  // The byte a wait has read, not yet taken by Read or the poll.
  char first_byte_ = 0;
  bool has_first_byte_ = false;

  LinkReporter* reporter_ = nullptr;
  bool last_open_busy_ = false;
  bool bounds_box_showing_ = false;
  bool bounds_box_shown_ = false;  // by the append of this poll
};
