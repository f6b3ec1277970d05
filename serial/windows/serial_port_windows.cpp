// The port on the COM calls of kernel32.
#include <windows.h>

#include <chrono>

#include "os/windows/windows_helpers.h"
#include "serial/serial_port.h"

namespace serial {
namespace {

// No wait has changed the port's read time-outs yet.
constexpr DWORD kNoWaitSet = MAXDWORD;

}  // namespace

struct SerialPort::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DCB dcb{};  // the line settings as read back
  DWORD last_error = ERROR_SUCCESS;
  // Windows can wait on a port opened for synchronous use only by reading:
  // the byte a wait took, handed out ahead of the rest.
  char kept_byte = 0;
  bool has_kept_byte = false;
  // The port's own read time-outs, and the wait's length now set in their
  // place (each change is a call into the driver, so a wait's stay from one
  // wait to the next; a read of bytes already counted returns at once
  // either way).
  COMMTIMEOUTS own_timeouts{};
  DWORD wait_set = kNoWaitSet;

  bool Fail() {
    last_error = GetLastError();
    return false;
  }
};

namespace {

BYTE ParityCode(Parity parity) {
  switch (parity) {
    case Parity::kOdd:
      return ODDPARITY;
    case Parity::kEven:
      return EVENPARITY;
    case Parity::kMark:
      return MARKPARITY;
    case Parity::kSpace:
      return SPACEPARITY;
    case Parity::kNone:
      break;
  }
  return NOPARITY;
}

BYTE StopBitsCode(StopBits stop_bits) {
  switch (stop_bits) {
    case StopBits::kOne:
      return ONESTOPBIT;
    case StopBits::kOneAndAHalf:
      return ONE5STOPBITS;
    case StopBits::kTwo:
      break;
  }
  return TWOSTOPBITS;
}

// The record as the driver gave it, changed where the settings say.
void ApplySettings(const LineSettings& settings, DCB* dcb) {
  dcb->BaudRate = settings.baud_rate;
  dcb->ByteSize = settings.data_bits;
  dcb->Parity = ParityCode(settings.parity);
  dcb->StopBits = StopBitsCode(settings.stop_bits);
  dcb->fNull = false;
  dcb->fParity = false;
  dcb->fBinary = true;
  dcb->fDtrControl = settings.dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb->fRtsControl = settings.rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb->fOutX = false;
  dcb->fInX = false;
  // Set, not inherited: a handshake another program left on would hold
  // back what the reader sends, or what it receives.
  dcb->fOutxCtsFlow = false;
  dcb->fOutxDsrFlow = false;
  dcb->fDsrSensitivity = false;
}

OpenResult OpenResultOf(DWORD error) {
  switch (error) {
    // What Windows answers for a COM port that is open elsewhere.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenResult::kBusy;
    case ERROR_PRIVILEGE_NOT_HELD:
      return OpenResult::kNoPermission;
    default:
      return OpenResult::kNotThere;
  }
}

}  // namespace

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return state_->handle != INVALID_HANDLE_VALUE; }

OpenResult SerialPort::Open(const std::string& path, const LineSettings& settings) {
  if (IsOpen()) return OpenResult::kBusy;
  // Share mode 0: the port for this program alone.
  state_->handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!IsOpen()) {
    state_->Fail();
    return OpenResultOf(state_->last_error);
  }
  if (!GetCommState(state_->handle, &state_->dcb)) {
    state_->Fail();
    Close();
    return OpenResult::kNoSerialLine;
  }
  ApplySettings(settings, &state_->dcb);
  if (!SetCommState(state_->handle, &state_->dcb) || !GetCommState(state_->handle, &state_->dcb)) {
    state_->Fail();
    Close();
    return OpenResult::kSettingsRefused;
  }
  return OpenResult::kOpened;
}

bool SerialPort::BytesWaiting(std::uint32_t* count) {
  *count = 0;
  if (!IsOpen()) return false;
  DWORD errors = 0;
  COMSTAT status{};
  // No count to act on: the device is gone.
  if (!ClearCommError(state_->handle, &errors, &status)) return state_->Fail();
  *count = status.cbInQue + (state_->has_kept_byte ? 1 : 0);
  return true;
}

std::uint32_t SerialPort::Read(void* bytes, std::uint32_t count) {
  if (!IsOpen() || count == 0) return 0;
  auto* out = static_cast<char*>(bytes);
  std::uint32_t taken = 0;
  if (state_->has_kept_byte) {
    *out++ = state_->kept_byte;
    state_->has_kept_byte = false;
    taken = 1;
    if (--count == 0) return taken;
  }
  DWORD got = 0;
  if (!ReadFile(state_->handle, out, count, &got, nullptr)) state_->Fail();
  return taken + (got > count ? count : got);
}

// A read of more than is waiting would wait for the rest under the port's
// own time-outs: the count comes first.
std::uint32_t SerialPort::ReadArrived(void* bytes, std::uint32_t most) {
  std::uint32_t waiting = 0;
  if (!BytesWaiting(&waiting) || waiting == 0) return 0;
  return Read(bytes, waiting < most ? waiting : most);
}

// A wait in the driver (WaitForInput) wakes later than a fast stream's next
// block comes: the count is asked again instead, for a moment.
void SerialPort::SpinForInput(std::uint32_t microseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  std::uint32_t waiting = 0;
  while (BytesWaiting(&waiting) && waiting == 0 && std::chrono::steady_clock::now() < until) {
  }
}

bool SerialPort::Write(const void* bytes, std::uint32_t count) {
  if (!IsOpen()) return false;
  DWORD written = 0;
  if (!WriteFile(state_->handle, bytes, count, &written, nullptr)) return state_->Fail();
  return written == count;
}

// A read of one byte that returns as soon as one is there, or after the
// time: the driver waits, the thread sleeps in the kernel.
void SerialPort::WaitForInput(std::uint32_t ms) {
  if (!IsOpen() || state_->has_kept_byte) return;
  if (state_->wait_set == kNoWaitSet && !GetCommTimeouts(state_->handle, &state_->own_timeouts)) {
    state_->Fail();
    return;
  }
  // Documented: with both read values at MAXDWORD and a constant below it,
  // ReadFile returns at once with what is waiting or arrives, or after the
  // constant. A byte already waiting is taken at once too.
  DWORD constant = ms < MAXDWORD ? ms : MAXDWORD - 1;
  if (state_->wait_set != constant) {
    COMMTIMEOUTS waiting = state_->own_timeouts;
    waiting.ReadIntervalTimeout = MAXDWORD;
    waiting.ReadTotalTimeoutMultiplier = MAXDWORD;
    waiting.ReadTotalTimeoutConstant = constant;
    if (!SetCommTimeouts(state_->handle, &waiting)) {
      state_->Fail();
      return;
    }
    state_->wait_set = constant;
  }
  DWORD got = 0;
  if (!ReadFile(state_->handle, &state_->kept_byte, 1, &got, nullptr)) {
    state_->Fail();
    return;
  }
  state_->has_kept_byte = got > 0;
}

void SerialPort::DiscardInput() {
  if (!IsOpen()) return;
  state_->has_kept_byte = false;
  if (!PurgeComm(state_->handle, PURGE_RXCLEAR)) state_->Fail();
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  // The port's own read time-outs back, for whoever opens it next.
  if (state_->wait_set != kNoWaitSet) SetCommTimeouts(state_->handle, &state_->own_timeouts);
  if (!CloseHandle(state_->handle)) state_->Fail();
  state_->handle = INVALID_HANDLE_VALUE;
  state_->has_kept_byte = false;
  state_->wait_set = kNoWaitSet;
}

std::string SerialPort::LastErrorText() const { return os::windows::SystemErrorText(state_->last_error); }

}  // namespace serial
