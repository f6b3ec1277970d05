// The port on the COM calls of kernel32.
#include <windows.h>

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
  // The port's own time-outs, given back at the close; the ones set at the
  // open (its read time-outs, and a limit on writes); and the wait's length
  // now set in their read time-outs' place (each change is a call into the
  // driver, so a wait's stay from one wait to the next; a read of bytes
  // already counted returns at once either way).
  COMMTIMEOUTS own_timeouts{};
  COMMTIMEOUTS open_timeouts{};
  bool timeouts_set = false;
  DWORD wait_set = kNoWaitSet;

  bool Fail() {
    last_error = GetLastError();
    return false;
  }
  bool WaitInDriver(std::uint32_t ms);
};

// A read of one byte that returns as soon as one is there, or after the
// time: the driver waits, the thread sleeps in the kernel.
bool SerialPort::State::WaitInDriver(std::uint32_t ms) {
  if (has_kept_byte) return true;
  // Documented: with both read values at MAXDWORD and a constant below it,
  // ReadFile returns at once with what is waiting or arrives, or after the
  // constant. A byte already waiting is taken at once too.
  DWORD constant = ms < MAXDWORD ? ms : MAXDWORD - 1;
  if (wait_set != constant) {
    COMMTIMEOUTS waiting = open_timeouts;
    waiting.ReadIntervalTimeout = MAXDWORD;
    waiting.ReadTotalTimeoutMultiplier = MAXDWORD;
    waiting.ReadTotalTimeoutConstant = constant;
    if (!SetCommTimeouts(handle, &waiting)) return Fail();
    wait_set = constant;
  }
  DWORD got = 0;
  if (!ReadFile(handle, &kept_byte, 1, &got, nullptr)) return Fail();
  has_kept_byte = got > 0;
  return true;
}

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
    // No port of that name, or its device is not there now.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
      return OpenResult::kNotThere;
    default:
      return OpenResult::kFailed;
  }
}

// How long a write may take: the line's time for its bytes, and as long
// again as Linux lets a line take nothing (kWriteStallMs there) before a
// write is given up. Without a limit a driver that stops taking bytes
// holds the write, and the program, for ever.
constexpr DWORD kWriteStallMs = 2000;

DWORD WriteMsPerByte(const LineSettings& settings) {
  DWORD bits = 1u + settings.data_bits + (settings.parity == Parity::kNone ? 0u : 1u) +
               (settings.stop_bits == StopBits::kOne ? 1u : 2u);
  DWORD rate = settings.baud_rate > 0 ? settings.baud_rate : 1;
  return (bits * 1000 + rate - 1) / rate;
}

// The DCB's members the open set, as read back then and now.
bool SameLine(const DCB& a, const DCB& b) {
  return a.BaudRate == b.BaudRate && a.ByteSize == b.ByteSize && a.Parity == b.Parity && a.StopBits == b.StopBits &&
         a.fBinary == b.fBinary && a.fParity == b.fParity && a.fNull == b.fNull && a.fOutX == b.fOutX &&
         a.fInX == b.fInX && a.fOutxCtsFlow == b.fOutxCtsFlow && a.fOutxDsrFlow == b.fOutxDsrFlow &&
         a.fDsrSensitivity == b.fDsrSensitivity;
}

}  // namespace

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return state_->handle != INVALID_HANDLE_VALUE; }

OpenResult SerialPort::Open(const std::string& path, const LineSettings& settings) {
  if (IsOpen()) return OpenResult::kAlreadyOpen;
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
  if (!GetCommTimeouts(state_->handle, &state_->own_timeouts)) {
    state_->Fail();
    Close();
    return OpenResult::kSettingsRefused;
  }
  state_->open_timeouts = state_->own_timeouts;
  state_->open_timeouts.WriteTotalTimeoutMultiplier = WriteMsPerByte(settings);
  state_->open_timeouts.WriteTotalTimeoutConstant = kWriteStallMs;
  if (!SetCommTimeouts(state_->handle, &state_->open_timeouts)) {
    state_->Fail();
    Close();
    return OpenResult::kSettingsRefused;
  }
  state_->timeouts_set = true;
  // What waited in the input before the open (a prompt another program
  // left) is no reply to anything this program sends.
  DiscardInput();
  return OpenResult::kOpened;
}

// Under Wine the port is a tty that a Linux program may change meanwhile.
LineCheck SerialPort::CheckLine() {
  DCB now{};
  now.DCBlength = sizeof now;
  if (!IsOpen() || !GetCommState(state_->handle, &now)) return LineCheck::kUnknown;
  if (SameLine(now, state_->dcb)) return LineCheck::kAsSet;
  DCB wanted = state_->dcb;
  if (!SetCommState(state_->handle, &wanted) || !GetCommState(state_->handle, &now)) {
    state_->Fail();
    return LineCheck::kRefused;
  }
  if (!SameLine(now, state_->dcb)) {
    state_->last_error = ERROR_INVALID_PARAMETER;
    return LineCheck::kRefused;
  }
  return LineCheck::kSetAgain;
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
// own time-outs: the count comes first, and only an empty line waits.
Arrival SerialPort::ReadArrived(void* bytes, std::uint32_t most, std::uint32_t wait_ms) {
  Arrival arrival;
  // No port is no device: nothing will come.
  arrival.device_gone = !IsOpen();
  if (!IsOpen() || most == 0) return arrival;
  std::uint32_t waiting = 0;
  bool counted = BytesWaiting(&waiting);
  // A wait that fails has found the device gone.
  if (counted && waiting == 0 && wait_ms > 0) counted = state_->WaitInDriver(wait_ms) && BytesWaiting(&waiting);
  if (!counted) {
    arrival.device_gone = true;
    return arrival;
  }
  if (waiting > 0) arrival.count = Read(bytes, waiting < most ? waiting : most);
  return arrival;
}

bool SerialPort::Write(const void* bytes, std::uint32_t count) {
  if (!IsOpen()) return false;
  DWORD written = 0;
  if (!WriteFile(state_->handle, bytes, count, &written, nullptr)) return state_->Fail();
  // A write that timed out returns what it wrote.
  if (written != count) state_->last_error = ERROR_COUNTER_TIMEOUT;
  return written == count;
}

void SerialPort::DiscardInput() {
  if (!IsOpen()) return;
  state_->has_kept_byte = false;
  if (!PurgeComm(state_->handle, PURGE_RXCLEAR)) state_->Fail();
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  // The port's own time-outs back, for whoever opens it next.
  if (state_->timeouts_set) SetCommTimeouts(state_->handle, &state_->own_timeouts);
  if (!CloseHandle(state_->handle)) state_->Fail();
  state_->handle = INVALID_HANDLE_VALUE;
  state_->has_kept_byte = false;
  state_->timeouts_set = false;
  state_->wait_set = kNoWaitSet;
}

std::string SerialPort::LastErrorText() const { return os::windows::SystemErrorText(state_->last_error); }

}  // namespace serial
