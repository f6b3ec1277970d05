// The one serial connection to the instrument: open and configure a port,
// write commands, and the receive poll that gathers replies into ComBuf.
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

// Owns the one port: not copyable, and the port is closed when the link goes.
class SerialLink {
 public:
  SerialLink() = default;
  ~SerialLink() { ClosePort(); }
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  HANDLE ComHandle = INVALID_HANDLE_VALUE;
  DCB ComDcb{};
  // Bytes received since the last reset, always followed by a zero byte.
  char ComBuf[kComBufSize]{};
  std::uint32_t ComBufPointer = 0;

  // 0 when the port is open and configured (ComHandle set), -1 otherwise
  // (ComHandle invalid). Only called while no port is open.
  int OpenComPort(const char* device_path);
  // False, after telling the user, when no port is open; otherwise true,
  // whatever the write did.
  bool WriteComPort(const void* bytes, DWORD count);
  bool SendCommand(const char* text);
  // Discards what has arrived and not been read yet: bytes that were waiting
  // before a command are no reply to it. Does nothing without a port.
  void DiscardWaitingInput();
  // Closes the port, if one is open, and makes ComHandle invalid.
  void ClosePort();
  // True when a port is open but its device has gone away; reads nothing.
  bool DeviceGone();
  bool PortOpen() const { return ComHandle != INVALID_HANDLE_VALUE; }
  // One tick of the receive poll.
  PollResult ReceivePoll();
  // Appends received bytes; exposed for the poll's tests and fuzzing.
  void AppendToComBuf(const char* bytes, DWORD count);

 private:
  bool bounds_box_showing_ = false;
  bool bounds_box_shown_ = false;  // by the append of this poll
};
