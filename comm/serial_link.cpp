#include "comm/serial_link.h"

#include <cstdio>
#include <cstring>

namespace {

// ComBuf holds at most this much text, so that its terminating zero always
// fits inside it.
constexpr std::uint32_t kComBufTextLimit = kComBufSize - 1;
// Near the end the user is warned, and at the end the position starts over;
// both stay inside the buffer, so no append can pass its end.
constexpr std::uint32_t kComBufWarnAbove = kComBufSize - 1000;
constexpr std::uint32_t kComBufWrapAt = kComBufSize - 10;

}  // namespace

void SerialLink::ShowError(LinkError error) {
  if (reporter_ != nullptr)
    reporter_->ShowLinkError(error);
  else
    std::fprintf(stderr, "serial link error %d\n", static_cast<int>(error));
}

int SerialLink::OpenComPort(const char* device_path) {
  // Opening over an open port would leave that one open with nothing
  // referring to it.
  if (PortOpen()) {
    last_open_ = serial::OpenResult::kAlreadyOpen;
    return -1;
  }
  last_open_ = ComHandle.Open(device_path, ComDcb);
  switch (last_open_) {
    case serial::OpenResult::kOpened:
      return 0;
    case serial::OpenResult::kNoSerialLine:
      ShowError(LinkError::kNoLineState);
      return -1;
    case serial::OpenResult::kSettingsRefused:
      ShowError(LinkError::kSettingsRefused);
      return -1;
    default:
      return -1;
  }
}

bool SerialLink::WriteComPort(const void* bytes, std::uint32_t count) {
  if (!PortOpen()) {
    ReportNoPort();
    return false;
  }
  ComHandle.Write(bytes, count);
  return true;
}

void SerialLink::ReportNoPort() { ShowError(LinkError::kNoPort); }

bool SerialLink::SendCommand(const char* text) {
  // A line another program changed (echo, line editing, XON/XOFF) would
  // alter the reply; set again, the command's reply comes over the line as
  // it was set.
  line_changed_ = false;
  if (PortOpen() && ComHandle.CheckLine() == serial::LineCheck::kRefused) {
    line_changed_ = true;
    ShowError(LinkError::kSettingsRefused);
  }
  return WriteComPort(text, static_cast<std::uint32_t>(std::strlen(text)));
}

void SerialLink::CheckLine() {
  serial::LineCheck check = ComHandle.CheckLine();
  if (check == serial::LineCheck::kSetAgain || check == serial::LineCheck::kRefused) line_changed_ = true;
}

bool SerialLink::LineKeptSinceCommand() {
  CheckLine();
  return !line_changed_;
}

void SerialLink::DiscardWaitingInput() { ComHandle.DiscardInput(); }

void SerialLink::ClosePort() { ComHandle.Close(); }

void SerialLink::ResetReply(ReplyReset reset) {
  ComBufPointer = 0;
  if (reset == ReplyReset::kEmptyText) ComBuf[0] = 0;
}

void SerialLink::AppendToComBuf(const char* bytes, std::uint32_t count) {
  std::uint32_t room = kComBufTextLimit - ComBufPointer;
  std::uint32_t taken = count < room ? count : room;  // what does not fit is dropped
  std::memcpy(ComBuf + ComBufPointer, bytes, taken);
  ComBufPointer += taken;
  ComBuf[ComBufPointer] = 0;
  // One box at a time, so that a flood gives one message, not a cascade.
  if (ComBufPointer > kComBufWarnAbove && !bounds_box_showing_) {
    bounds_box_showing_ = true;
    ShowError(LinkError::kBufferBounds);
    bounds_box_showing_ = false;
    bounds_box_shown_ = true;
  }
  if (ComBufPointer >= kComBufWrapAt) ComBufPointer = 0;
}

bool SerialLink::DeviceGone() {
  std::uint32_t waiting = 0;
  return PortOpen() && !ComHandle.BytesWaiting(&waiting);
}

PollResult SerialLink::ReceivePoll() {
  if (!PortOpen()) return PollResult::kNothing;
  std::uint32_t waiting = 0;
  // No count to act on: the device is gone.
  if (!ComHandle.BytesWaiting(&waiting)) return PollResult::kDeviceGone;
  if (waiting == 0) return PollResult::kNothing;
  if (waiting > kTransferBufferSize) return PollResult::kTooMuchWaiting;
  char TransferBuffer[kTransferBufferSize];
  std::uint32_t BytesRead = ComHandle.Read(TransferBuffer, waiting);
  if (BytesRead == 0) return PollResult::kNothing;
  bounds_box_shown_ = false;
  AppendToComBuf(TransferBuffer, BytesRead);
  // No poll runs while the bounds box waits (the timer does not re-enter its
  // own handler), so a device lost meanwhile is looked for once it closes.
  if (bounds_box_shown_ && DeviceGone()) return PollResult::kDeviceGone;
  return PollResult::kReceived;
}
