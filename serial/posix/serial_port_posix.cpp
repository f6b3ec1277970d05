// The port on a POSIX tty: termios, flock and TIOCEXCL.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/posix/exclusive_registry.h"
#include "serial/posix/line_settings.h"
#include "serial/posix/other_holders.h"
#include "serial/serial_port.h"

namespace serial {

struct SerialPort::State {
  int fd = -1;
  bool marked = false;  // carries our exclusive mark
  int last_errno = 0;
  termios applied{};     // the line settings as read back
  bool drained = false;  // the last read that may wait took all there was
};

namespace {

// The one place where an open's errno becomes the port's result.
OpenResult OpenResultOf(int error) {
  switch (error) {
    // A port the user may not open (not in the dialout group) is not a port
    // another program holds: the reader names busy ports and must not blame
    // another program.
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenResult::kNoPermission;
    // Another program holds the port (its lock, or the tty's exclusive mark).
    case EBUSY:
    case EWOULDBLOCK:
      return OpenResult::kBusy;
    // Nothing there: no such name, or a node with no device behind it (a
    // ttyS without its chip, a pty without its master).
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO:
    case EISDIR:
    case ELOOP:
      return OpenResult::kNotThere;
    default:
      return OpenResult::kFailed;
  }
}

// How long a write may wait for room in the line's output queue. With no
// flow control the queue drains at the line rate; a line that takes nothing
// for this long is not taking the command.
constexpr int kWriteStallMs = 2000;

// A read at least this large that took less than it could came from a
// stream faster than the loop that reads it.
constexpr ssize_t kDrainedBlock = 1024;

// "For this program alone": flock holds against every process that also
// locks, root included; TIOCEXCL also stops openers that do not lock, but
// root passes it. Both together are what exclusive means here. Only a tty
// takes the mark; anything else is refused later, for having no line.
bool LockExclusively(int fd, bool* marked) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (isatty(fd) == 0) return true;
  *marked = posix::MarkExclusive(fd);
  return *marked;
}

// A pseudo-terminal has no modem lines; that is not a failure.
bool SetModemLine(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return errno == ENOTTY || errno == EINVAL || errno == ENOTSUP;
}

// Applies the settings and reads them back: tcsetattr succeeds when any one
// change took.
bool Configure(int fd, const LineSettings& settings, termios* applied) {
  termios wanted;
  if (tcgetattr(fd, &wanted) != 0) return false;
  if (!posix::TermiosFromSettings(settings, &wanted)) {
    errno = EINVAL;
    return false;
  }
  if (tcsetattr(fd, TCSANOW, &wanted) != 0 || tcgetattr(fd, applied) != 0) return false;
  if (!posix::SameLineSettings(wanted, *applied)) {
    errno = EINVAL;
    return false;
  }
  return SetModemLine(fd, TIOCM_DTR, settings.dtr_on) && SetModemLine(fd, TIOCM_RTS, settings.rts_on);
}

}  // namespace

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return state_->fd >= 0; }

OpenResult SerialPort::Open(const std::string& path, const LineSettings& settings) {
  if (IsOpen()) return OpenResult::kAlreadyOpen;
  if (path.empty()) {
    state_->last_errno = ENOENT;
    return OpenResult::kNotThere;
  }
  // Non-blocking so that a line without carrier cannot hang the open, and
  // it stays so: a read takes what is there, since another opener may have
  // taken the bytes that were counted.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    state_->last_errno = errno;
    return OpenResultOf(errno);
  }
  // A mark some program left on the tty is not ours to lift while its
  // holder may still have it: only a mark that was not there before.
  int was_exclusive = 0;
  if (isatty(fd) != 0 && ioctl(fd, TIOCGEXCL, &was_exclusive) != 0) was_exclusive = 0;
  bool marked = false;
  if (!LockExclusively(fd, &marked)) {
    state_->last_errno = errno;
    close(fd);
    return OpenResultOf(state_->last_errno);
  }
  // Opened by a program that took neither lock: refused before anything of
  // the line is changed or sent. Looked for once the marks are taken, so
  // that no program comes in between unseen; only a line is asked about:
  // anything else is refused below for having none. A search that could not
  // look everywhere (no descriptor left) refuses too, with its reason.
  int unseen_error = 0;
  if (isatty(fd) != 0 &&
      (posix::HeldByAnotherProgram(path, posix::SearchForOpen(), &unseen_error) || unseen_error != 0)) {
    state_->last_errno = unseen_error != 0 ? unseen_error : EBUSY;
    if (marked && was_exclusive == 0)
      posix::LiftExclusiveMark(fd);
    else if (marked)
      posix::ForgetExclusiveMark(fd);
    close(fd);
    return unseen_error != 0 ? OpenResult::kFailed : OpenResult::kBusy;
  }
  state_->fd = fd;
  state_->marked = marked;
  termios now;
  if (tcgetattr(fd, &now) != 0) {
    state_->last_errno = errno;
    Close();
    return OpenResult::kNoSerialLine;
  }
  if (!Configure(fd, settings, &state_->applied)) {
    state_->last_errno = errno;
    Close();
    return OpenResult::kSettingsRefused;
  }
  // What waited in the input before the open (a prompt another program
  // left) is no reply to anything this program sends.
  DiscardInput();
  return OpenResult::kOpened;
}

bool SerialPort::BytesWaiting(std::uint32_t* count) {
  *count = 0;
  if (!IsOpen()) return false;
  // A device that is gone (adapter unplugged, pty master closed) has been
  // hung up by the kernel, and a hung-up tty answers every ioctl with EIO.
  int waiting = 0;
  if (ioctl(state_->fd, TIOCINQ, &waiting) != 0) {
    state_->last_errno = errno;
    return false;
  }
  *count = static_cast<std::uint32_t>(waiting);
  return true;
}

std::uint32_t SerialPort::Read(void* bytes, std::uint32_t count) {
  if (!IsOpen()) return 0;
  auto* out = static_cast<char*>(bytes);
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(state_->fd, out + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;  // nothing more there now
    if (got < 0) state_->last_errno = errno;
    if (got <= 0) break;  // a hang-up: what came before it is still returned
    total += static_cast<std::uint32_t>(got);
  }
  return total;
}

namespace {

// One read of a descriptor that never blocks. -1: nothing there yet;
// 0: the line hung up (the device is gone).
ssize_t ReadOnce(int fd, void* bytes, std::uint32_t most, int* error) {
  for (;;) {
    ssize_t got = read(fd, bytes, most);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return -1;
    *error = errno;  // EIO: a pty whose far end has closed
    return 0;
  }
}

}  // namespace

namespace {

// Sleeps until bytes come, the line hangs up or `wait_ms` is over; false
// when it hung up.
bool PollForInput(int fd, std::uint32_t wait_ms, int* error) {
  pollfd p{fd, POLLIN, 0};
  int timeout = wait_ms > 0x7fffffffu ? -1 : static_cast<int>(wait_ms);
  int ready;
  do {
    ready = poll(&p, 1, timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) *error = errno;
  return ready <= 0 || (p.revents & POLLIN) != 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

}  // namespace

// A read of a large block that took all there was has left the line empty:
// the kernel hands a fast stream over a block at a time, so the next read
// most likely finds nothing. It sleeps in poll first, which wakes when
// bytes come or the line hangs up. Otherwise (a trickle, whose bytes
// gather between reads) a read first, as cat reads: what has arrived is
// taken without a count asked.
Arrival SerialPort::ReadArrived(void* bytes, std::uint32_t most, std::uint32_t wait_ms) {
  Arrival arrival;
  // No port is no device: nothing will come.
  arrival.device_gone = !IsOpen();
  if (!IsOpen() || most == 0) return arrival;
  bool polled = false;
  if (state_->drained && wait_ms > 0) {
    polled = true;
    if (!PollForInput(state_->fd, wait_ms, &state_->last_errno)) {
      arrival.device_gone = true;
      return arrival;
    }
  }
  ssize_t got = ReadOnce(state_->fd, bytes, most, &state_->last_errno);
  if (got < 0 && wait_ms > 0 && !polled) {
    if (!PollForInput(state_->fd, wait_ms, &state_->last_errno))
      got = 0;
    else
      got = ReadOnce(state_->fd, bytes, most, &state_->last_errno);
  }
  state_->drained = got >= kDrainedBlock && static_cast<std::uint32_t>(got) < most;
  if (got > 0) arrival.count = static_cast<std::uint32_t>(got);
  arrival.device_gone = got == 0;
  return arrival;
}

bool SerialPort::Write(const void* bytes, std::uint32_t count) {
  if (!IsOpen()) return false;
  const auto* in = static_cast<const char*>(bytes);
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t put = write(state_->fd, in + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      pollfd p{state_->fd, POLLOUT, 0};
      int ready = poll(&p, 1, kWriteStallMs);
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready == 0) errno = ETIMEDOUT;
      state_->last_errno = errno;
      return false;
    }
    if (put <= 0) {
      state_->last_errno = put < 0 ? errno : EIO;
      return false;
    }
    total += static_cast<std::uint32_t>(put);
  }
  return true;
}

// Another program (root's stty) may change the line while it is open here.
LineCheck SerialPort::CheckLine() {
  termios now;
  if (!IsOpen() || tcgetattr(state_->fd, &now) != 0) return LineCheck::kUnknown;
  if (posix::SameLineSettings(now, state_->applied)) return LineCheck::kAsSet;
  termios back;
  if (tcsetattr(state_->fd, TCSANOW, &state_->applied) != 0 || tcgetattr(state_->fd, &back) != 0) {
    state_->last_errno = errno;
    return LineCheck::kRefused;
  }
  if (!posix::SameLineSettings(back, state_->applied)) {
    state_->last_errno = EINVAL;
    return LineCheck::kRefused;
  }
  return LineCheck::kSetAgain;
}

void SerialPort::DiscardInput() {
  if (IsOpen() && tcflush(state_->fd, TCIFLUSH) != 0) state_->last_errno = errno;
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  // The exclusive mark outlives our descriptor while anyone else holds the
  // tty open; lift it so that the next opener is not refused.
  if (state_->marked) posix::LiftExclusiveMark(state_->fd);
  if (close(state_->fd) != 0) state_->last_errno = errno;
  state_->fd = -1;
  state_->marked = false;
}

std::string SerialPort::LastErrorText() const { return std::strerror(state_->last_errno); }

}  // namespace serial
