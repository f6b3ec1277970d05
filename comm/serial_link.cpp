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

void SerialLink::ShowError(const char* text) {
  if (reporter_ != nullptr)
    reporter_->ShowLinkError(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

int SerialLink::OpenComPort(const char* device_path) {
  last_open_busy_ = false;
  // Opening over an open port would leave that one open with nothing
  // referring to it.
  if (PortOpen()) return -1;
  ComHandle = CreateFileA(device_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (ComHandle == INVALID_HANDLE_VALUE) {
    last_open_busy_ = GetLastError() == ERROR_ACCESS_DENIED;
    return -1;
  }
  if (!GetCommState(ComHandle, &ComDcb)) {
    ShowError("ERROR, Can't get commport state.");
    ClosePort();
    return -1;
  }
  ComDcb.BaudRate = 19200;
  ComDcb.ByteSize = 8;
  ComDcb.Parity = NOPARITY;
  ComDcb.StopBits = TWOSTOPBITS;
  ComDcb.fNull = false;
  ComDcb.fParity = false;
  ComDcb.fBinary = true;
  ComDcb.fDtrControl = DTR_CONTROL_DISABLE;
  ComDcb.fRtsControl = RTS_CONTROL_DISABLE;
  ComDcb.fOutX = false;
  ComDcb.fInX = false;
  if (!SetCommState(ComHandle, &ComDcb)) {
    ShowError("ERROR, Can't set commport state.");
    ClosePort();
    return -1;
  }
  return 0;
}

bool SerialLink::WriteComPort(const void* bytes, DWORD count) {
  if (ComHandle == INVALID_HANDLE_VALUE) {
    ReportNoPort();
    return false;
  }
  DWORD written = 0;
  WriteFile(ComHandle, bytes, count, &written, nullptr);
  return true;
}

void SerialLink::ReportNoPort() { ShowError("ERROR, No commport."); }

bool SerialLink::SendCommand(const char* text) { return WriteComPort(text, static_cast<DWORD>(std::strlen(text))); }

void SerialLink::DiscardWaitingInput() {
  if (ComHandle == INVALID_HANDLE_VALUE) return;
  has_first_byte_ = false;
  PurgeComm(ComHandle, PURGE_RXCLEAR);
}

void SerialLink::ClosePort() {
  if (ComHandle != INVALID_HANDLE_VALUE) {
    EndCommInputWaits(ComHandle);
    CloseHandle(ComHandle);
  }
  ComHandle = INVALID_HANDLE_VALUE;
  has_first_byte_ = false;
}

void SerialLink::ResetReply(ReplyReset reset) {
  ComBufPointer = 0;
  if (reset == ReplyReset::kEmptyText) ComBuf[0] = 0;
}

void SerialLink::AppendToComBuf(const char* bytes, DWORD count) {
  DWORD room = kComBufTextLimit - ComBufPointer;
  DWORD taken = count < room ? count : room;  // what does not fit is dropped
  std::memcpy(ComBuf + ComBufPointer, bytes, taken);
  ComBufPointer += taken;
  ComBuf[ComBufPointer] = 0;
  // One box at a time, so that a flood gives one message, not a cascade.
  if (ComBufPointer > kComBufWarnAbove && !bounds_box_showing_) {
    bounds_box_showing_ = true;
    ShowError("ERROR, ComBufPointer is out of bounds...");
    bounds_box_showing_ = false;
    bounds_box_shown_ = true;
  }
  if (ComBufPointer >= kComBufWrapAt) ComBufPointer = 0;
}

bool SerialLink::DeviceGone() {
  DWORD waiting = 0;
  return PortOpen() && !WaitingCount(&waiting);
}

PollResult SerialLink::ReceivePoll() {
  if (ComHandle == INVALID_HANDLE_VALUE) return PollResult::kNothing;
  DWORD errors = 0;
  COMSTAT status{};
  // No count to act on: the device is gone.
  if (!ClearCommError(ComHandle, &errors, &status)) return PollResult::kDeviceGone;
  DWORD waiting = status.cbInQue + (has_first_byte_ ? 1 : 0);
  if (waiting == 0) return PollResult::kNothing;
  if (waiting > kTransferBufferSize) return PollResult::kTooMuchWaiting;
  char TransferBuffer[kTransferBufferSize];
  DWORD BytesRead = Read(TransferBuffer, waiting);
  if (BytesRead == 0) return PollResult::kNothing;
  bounds_box_shown_ = false;
  AppendToComBuf(TransferBuffer, BytesRead);
  // No poll runs while the bounds box waits (the timer does not re-enter its
  // own handler), so a device lost meanwhile is looked for once it closes.
  if (bounds_box_shown_ && DeviceGone()) return PollResult::kDeviceGone;
  return PollResult::kReceived;
}

bool SerialLink::WaitingCount(DWORD* waiting) {
  *waiting = 0;
  if (ComHandle == INVALID_HANDLE_VALUE) return false;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(ComHandle, &errors, &status)) return false;
  *waiting = status.cbInQue + (has_first_byte_ ? 1 : 0);
  return true;
}

DWORD SerialLink::Read(void* bytes, DWORD count) {
  if (ComHandle == INVALID_HANDLE_VALUE || count == 0) return 0;
  auto* out = static_cast<char*>(bytes);
  DWORD taken = 0;
  if (has_first_byte_) {
    *out++ = first_byte_;
    has_first_byte_ = false;
    taken = 1;
    if (--count == 0) return taken;
  }
  DWORD got = 0;
  ReadFile(ComHandle, out, count, &got, nullptr);
  return taken + (got > count ? count : got);
}

void SerialLink::EndInputWaits() {
  if (ComHandle != INVALID_HANDLE_VALUE) EndCommInputWaits(ComHandle);
}

void SerialLink::WaitForInput(DWORD ms) {
  if (ComHandle == INVALID_HANDLE_VALUE || has_first_byte_) return;
  DWORD taken = 0;
  WaitCommInput(ComHandle, ms, &first_byte_, &taken);
  has_first_byte_ = taken > 0;
}
