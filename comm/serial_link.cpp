#include "comm/serial_link.h"

#include <cstring>

#include "vcl/message_box.h"

namespace {

// ComBuf holds at most this much text, so that its terminating zero always
// fits inside it.
constexpr std::uint32_t kComBufTextLimit = kComBufSize - 1;
// Near the end the user is warned, and at the end the position starts over;
// both stay inside the buffer, so no append can pass its end.
constexpr std::uint32_t kComBufWarnAbove = kComBufSize - 1000;
constexpr std::uint32_t kComBufWrapAt = kComBufSize - 10;

}  // namespace

int SerialLink::OpenComPort(const char* device_path) {
  ComHandle = CreateFileA(device_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (ComHandle == INVALID_HANDLE_VALUE) return -1;
  if (!GetCommState(ComHandle, &ComDcb)) {
    MessageBoxA(nullptr, "ERROR, Can't get commport state.", "", MB_OK);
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
    MessageBoxA(nullptr, "ERROR, Can't set commport state.", "", MB_OK);
    ClosePort();
    return -1;
  }
  return 0;
}

bool SerialLink::WriteComPort(const void* bytes, DWORD count) {
  if (ComHandle == INVALID_HANDLE_VALUE) {
    MessageBoxA(nullptr, "ERROR, No commport.", "", MB_OK);
    return false;
  }
  DWORD written = 0;
  WriteFile(ComHandle, bytes, count, &written, nullptr);
  return true;
}

bool SerialLink::SendCommand(const char* text) { return WriteComPort(text, static_cast<DWORD>(std::strlen(text))); }

void SerialLink::DiscardWaitingInput() {
  if (ComHandle != INVALID_HANDLE_VALUE) PurgeComm(ComHandle, PURGE_RXCLEAR);
}

void SerialLink::ClosePort() {
  if (ComHandle != INVALID_HANDLE_VALUE) CloseHandle(ComHandle);
  ComHandle = INVALID_HANDLE_VALUE;
}

void SerialLink::AppendToComBuf(const char* bytes, DWORD count) {
  // A reset by an operation sets only the position; it can never be past
  // the text limit, but a wrong value must not send bytes past the end.
  if (ComBufPointer > kComBufTextLimit) ComBufPointer = 0;
  DWORD room = kComBufTextLimit - ComBufPointer;
  DWORD taken = count < room ? count : room;  // what does not fit is dropped
  std::memcpy(ComBuf + ComBufPointer, bytes, taken);
  ComBufPointer += taken;
  ComBuf[ComBufPointer] = 0;
  // One box at a time, so that a flood gives one message, not a cascade.
  if (ComBufPointer > kComBufWarnAbove && !bounds_box_showing_) {
    bounds_box_showing_ = true;
    MessageBoxA(nullptr, "ERROR, ComBufPointer is out of bounds...", "", MB_OK);
    bounds_box_showing_ = false;
    bounds_box_shown_ = true;
  }
  if (ComBufPointer >= kComBufWrapAt) ComBufPointer = 0;
}

bool SerialLink::DeviceGone() {
  if (ComHandle == INVALID_HANDLE_VALUE) return false;
  DWORD errors = 0;
  COMSTAT status{};
  return !ClearCommError(ComHandle, &errors, &status);
}

PollResult SerialLink::ReceivePoll() {
  if (ComHandle == INVALID_HANDLE_VALUE) return PollResult::kNothing;
  DWORD errors = 0;
  COMSTAT status{};
  // No count to act on: the device is gone.
  if (!ClearCommError(ComHandle, &errors, &status)) return PollResult::kDeviceGone;
  DWORD waiting = status.cbInQue;
  if (waiting == 0) return PollResult::kNothing;
  if (waiting > kTransferBufferSize) return PollResult::kTooMuchWaiting;
  char TransferBuffer[kTransferBufferSize];
  DWORD BytesRead = 0;
  ReadFile(ComHandle, TransferBuffer, waiting, &BytesRead, nullptr);
  if (BytesRead > waiting) BytesRead = waiting;
  if (BytesRead == 0) return PollResult::kNothing;
  bounds_box_shown_ = false;
  AppendToComBuf(TransferBuffer, BytesRead);
  // No poll runs while the bounds box waits (the timer does not re-enter its
  // own handler), so a device lost meanwhile is looked for once it closes.
  if (bounds_box_shown_ && DeviceGone()) return PollResult::kDeviceGone;
  return PollResult::kReceived;
}
