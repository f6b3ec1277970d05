// The Windows serial calls on a POSIX tty.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/line_settings.h"
#include "win32/port_names.h"
#include "win32/win32api.h"

namespace {

thread_local int last_errno = 0;

// The one place where POSIX errors become Windows codes.
DWORD WindowsError(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    // A port the user may not open (not in the dialout group) is not a
    // port another program holds: Windows would say ACCESS_DENIED for both,
    // but the reader names busy ports and must not blame another program.
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_PRIVILEGE_NOT_HELD;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    // Another program holds the port (its lock, or the tty's exclusive
    // mark): what Windows answers for a COM port that is open elsewhere.
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case ENOTTY:
      return ERROR_INVALID_FUNCTION;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EIO:
    case ENXIO:
    case ENODEV:
      return ERROR_DEVICE_NOT_CONNECTED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

BOOL Fail(int error) {
  last_errno = error;
  return FALSE;
}

// A handle is the descriptor itself; INVALID_HANDLE_VALUE (-1) is never one.
HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

int FdFromHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return -1;
  std::intptr_t value = reinterpret_cast<std::intptr_t>(h);
  return (value < 0 || value > 0x7fffffff) ? -1 : static_cast<int>(value);
}

// Ports marked exclusive (TIOCEXCL) and not closed yet. The mark belongs to
// the tty, not to our descriptor: it outlives the process while anyone else
// (a pty's master, a virtual port's driver) holds the tty open, and would
// refuse the next reader. Windows closes a process's handles however it
// ends; so does this layer, at exit() and at the signals that end a process.
constexpr int kMaxExclusive = 16;
std::atomic<int> exclusive_fds[kMaxExclusive];

void LiftExclusiveMarks() {
  for (std::atomic<int>& slot : exclusive_fds) {
    int fd = slot.exchange(-1);
    if (fd >= 0) ioctl(fd, TIOCNXCL);  // async-signal-safe
  }
}

// The handlers that were in place before ours, one per signal we wrap.
struct sigaction previous_handlers[NSIG];

// Lifts the marks when the signal is about to end the process: at once when
// nobody else handles it, or after the program's own handler has given up
// and put the default action back (a second end signal while the first is
// still pending, say). A handler that keeps the process alive leaves the
// marks in place: the program then ends through CloseHandle or exit().
void LiftMarksOnEnd(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  const struct sigaction& before = previous_handlers[signal];
  if (before.sa_handler == SIG_DFL) {
    LiftExclusiveMarks();
    ::signal(signal, SIG_DFL);
    raise(signal);
  } else if (before.sa_handler != SIG_IGN) {
    if (before.sa_flags & SA_SIGINFO)
      before.sa_sigaction(signal, info, context);
    else
      before.sa_handler(signal);
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) LiftExclusiveMarks();
  }
  errno = saved_errno;
}

// Once, at the first exclusive open: ours goes in front of whatever handles
// the ending signals (the window library's, say), and calls it.
void LiftMarksOnEveryEnd() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::atomic<int>& slot : exclusive_fds) slot = -1;
    std::atexit(LiftExclusiveMarks);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction action {};
      action.sa_sigaction = LiftMarksOnEnd;
      // Restarted as a handler of the program's own would have them: a
      // write to the file that a signal interrupts is no failed write.
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, &previous_handlers[signal]);
    }
  });
}

void RememberExclusive(int fd) {
  for (std::atomic<int>& slot : exclusive_fds) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
}

// True when `fd` carried our mark.
bool ForgetExclusive(int fd) {
  for (std::atomic<int>& slot : exclusive_fds) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return true;
  }
  return false;
}

// Share mode 0 asks for the port alone. flock holds against every process
// that also locks, root included; TIOCEXCL also stops openers that do not
// lock, but root passes it. Both together are what exclusive means here.
bool LockExclusively(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (!isatty(fd)) return true;
  LiftMarksOnEveryEnd();
  if (ioctl(fd, TIOCEXCL) != 0) return false;
  RememberExclusive(fd);
  return true;
}

// Descriptors CreateFileA opened on a tty, so that the hot path (a
// download's ClearCommError before every read) need not ask the kernel
// again. Anything else is asked each time.
constexpr int kTrackedFds = 1024;
std::atomic<bool> known_tty[kTrackedFds];

void RememberTty(int fd, bool tty) {
  if (fd >= 0 && fd < kTrackedFds) known_tty[fd] = tty;
}

bool IsTty(int fd) {
  if (fd >= 0 && fd < kTrackedFds && known_tty[fd]) return true;
  return isatty(fd) != 0;
}

bool SetBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A pseudo-terminal has no modem lines; that is not a failure.
bool IgnorableModemError(int error) { return error == ENOTTY || error == EINVAL || error == ENOTSUP; }

bool SetModemLine(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return IgnorableModemError(errno);
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, SECURITY_ATTRIBUTES*,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
  if (lpFileName == nullptr || dwCreationDisposition != OPEN_EXISTING) {
    last_errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  std::string path = win32::ResolveDeviceName(lpFileName);
  if (path.empty()) {
    last_errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  int access = O_RDWR;
  if (!(dwDesiredAccess & GENERIC_WRITE)) access = O_RDONLY;
  if (!(dwDesiredAccess & GENERIC_READ)) access = O_WRONLY;
  // Non-blocking so that a line without carrier cannot hang the open.
  int fd = open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    last_errno = errno;
    return INVALID_HANDLE_VALUE;
  }
  if ((dwShareMode == 0 && !LockExclusively(fd)) || !SetBlocking(fd)) {
    last_errno = (errno == EWOULDBLOCK) ? EBUSY : errno;
    // Only a mark of ours is lifted: a refused open must not free the port
    // for others while its holder still has it.
    if (ForgetExclusive(fd)) ioctl(fd, TIOCNXCL);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  RememberTty(fd, isatty(fd) != 0);
  return HandleFromFd(fd);
}

BOOL GetCommState(HANDLE hFile, DCB* lpDCB) {
  int fd = FdFromHandle(hFile);
  if (fd < 0 || lpDCB == nullptr) return Fail(EBADF);
  termios tio;
  if (tcgetattr(fd, &tio) != 0) return Fail(errno);
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) lines = -1;
  win32::DcbFromTermios(tio, lines, lpDCB);
  return TRUE;
}

BOOL SetCommState(HANDLE hFile, DCB* lpDCB) {
  int fd = FdFromHandle(hFile);
  if (fd < 0 || lpDCB == nullptr) return Fail(EBADF);
  termios wanted;
  if (tcgetattr(fd, &wanted) != 0) return Fail(errno);
  if (!win32::TermiosFromDcb(*lpDCB, &wanted)) return Fail(EINVAL);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) return Fail(errno);
  // tcsetattr succeeds when any one change took; read back to be sure all did.
  termios applied;
  if (tcgetattr(fd, &applied) != 0) return Fail(errno);
  if (!win32::SameLineSettings(wanted, applied)) return Fail(EINVAL);
  bool dtr_on = lpDCB->fDtrControl != DTR_CONTROL_DISABLE;
  bool rts_on = lpDCB->fRtsControl != RTS_CONTROL_DISABLE;
  if (!SetModemLine(fd, TIOCM_DTR, dtr_on) || !SetModemLine(fd, TIOCM_RTS, rts_on)) return Fail(errno);
  return TRUE;
}

BOOL ClearCommError(HANDLE hFile, DWORD* lpErrors, COMSTAT* lpStat) {
  int fd = FdFromHandle(hFile);
  if (fd < 0) return Fail(EBADF);
  // A regular file would answer with its size: only a serial line has a
  // queue of received bytes.
  if (!IsTty(fd)) return Fail(errno == EINVAL ? ENOTTY : errno);
  // A device that is gone (adapter unplugged, pty master closed) has been
  // hung up by the kernel, and a hung-up tty answers every ioctl with EIO.
  int waiting = 0;
  if (ioctl(fd, TIOCINQ, &waiting) != 0) return Fail(errno);
  // Linux keeps no error state that reading would be blocked by.
  if (lpErrors) *lpErrors = 0;
  if (lpStat) {
    std::memset(lpStat, 0, sizeof *lpStat);
    lpStat->cbInQue = static_cast<DWORD>(waiting);
  }
  return TRUE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  int fd = FdFromHandle(hFile);
  if (fd < 0) return Fail(EBADF);
  if ((dwFlags & PURGE_RXCLEAR) && tcflush(fd, TCIFLUSH) != 0) return Fail(errno);
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, void*) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  int fd = FdFromHandle(hFile);
  if (fd < 0 || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) return Fail(EBADF);
  auto* out = static_cast<char*>(lpBuffer);
  DWORD total = 0;
  while (total < nNumberOfBytesToRead) {
    ssize_t got = read(fd, out + total, nNumberOfBytesToRead - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
      return Fail(errno);
    }
    if (got == 0) break;  // hang-up: what came before it is still returned
    total += static_cast<DWORD>(got);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten, void*) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  int fd = FdFromHandle(hFile);
  if (fd < 0 || (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) return Fail(EBADF);
  const auto* in = static_cast<const char*>(lpBuffer);
  DWORD total = 0;
  while (total < nNumberOfBytesToWrite) {
    ssize_t put = write(fd, in + total, nNumberOfBytesToWrite - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
      return Fail(put < 0 ? errno : EIO);
    }
    total += static_cast<DWORD>(put);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
  int fd = FdFromHandle(hObject);
  if (fd < 0) return Fail(EBADF);
  // The exclusive mark outlives our descriptor while anyone else holds the
  // tty open; lift it so that the next opener is not refused.
  ForgetExclusive(fd);
  RememberTty(fd, false);
  if (isatty(fd)) ioctl(fd, TIOCNXCL);
  if (close(fd) != 0) return Fail(errno);
  return TRUE;
}

// Linux waits without reading: nothing of the port is changed.
void EndCommInputWaits(HANDLE) {}

BOOL WaitCommInput(HANDLE hFile, DWORD dwMilliseconds, char*, DWORD* lpTaken) {
  if (lpTaken != nullptr) *lpTaken = 0;  // a poll: nothing is read
  int fd = FdFromHandle(hFile);
  if (fd < 0) return Fail(EBADF);
  pollfd p{fd, POLLIN, 0};
  int timeout = dwMilliseconds > 0x7fffffffu ? -1 : static_cast<int>(dwMilliseconds);
  int ready;
  do {
    ready = poll(&p, 1, timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Fail(errno);
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Fail(EIO);
  return (p.revents & POLLIN) ? TRUE : FALSE;
}

DWORD GetLastError() { return WindowsError(last_errno); }

const char* Win32LastErrorText() { return std::strerror(last_errno); }
