// One way of reading a line that trickles at its line rate, and nothing
// else: no window, no file. bench/read_ways_figures.cpp sets each beside
// the reader's window connected and idle, to show what knowing the last
// byte's time to within some milliseconds costs on this machine.
//   line_reads WAY PORT_PATH   (runs until it is ended)
// WAY is one of:
//   sleep50  sleep 50 ms, take what came (the reader's own pace)
//   sleep16  sleep 16 ms, take what came
//   poll     wait in poll() and take each arrival as it comes
//   vtime    wait in poll() for the first byte, then in a read that the
//            kernel ends 0.1 s after the last one (VMIN 255, VTIME 1)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum class Way { kSleep50, kSleep16, kPoll, kVtime };

bool WayOf(const char* name, Way* way) {
  const struct {
    const char* name;
    Way way;
  } ways[] = {{"sleep50", Way::kSleep50}, {"sleep16", Way::kSleep16}, {"poll", Way::kPoll}, {"vtime", Way::kVtime}};
  for (const auto& entry : ways) {
    if (std::strcmp(entry.name, name) != 0) continue;
    *way = entry.way;
    return true;
  }
  return false;
}

// The instrument's line, raw; a blocking read for the kernel's timer, a
// non-blocking one otherwise.
bool SetLine(int fd, Way way) {
  termios tio;
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B19200);
  cfsetospeed(&tio, B19200);
  tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
  tio.c_cc[VMIN] = way == Way::kVtime ? 255 : 0;
  tio.c_cc[VTIME] = way == Way::kVtime ? 1 : 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  int flags = fcntl(fd, F_GETFL);
  if (way == Way::kVtime) flags &= ~O_NONBLOCK;
  return flags >= 0 && fcntl(fd, F_SETFL, flags) == 0;
}

void SleepMs(long ms) {
  timespec pause{0, ms * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
  }
}

// False once the line is gone.
bool WaitForInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 100) < 0) return errno == EINTR;
  return (p.revents & (POLLHUP | POLLERR)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Way way = Way::kSleep50;
  if (argc != 3 || !WayOf(argv[1], &way)) {
    std::fprintf(stderr, "usage: line_reads sleep50|sleep16|poll|vtime PORT_PATH\n");
    return 2;
  }
  int fd = open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || !SetLine(fd, way) || write(fd, "ML", 2) != 2) {
    std::fprintf(stderr, "line_reads: %s: %s\n", argv[2], std::strerror(errno));
    return 2;
  }
  static char buffer[10000];
  for (;;) {
    if (way == Way::kSleep50) SleepMs(50);
    if (way == Way::kSleep16) SleepMs(16);
    if ((way == Way::kPoll || way == Way::kVtime) && !WaitForInput(fd)) return 1;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return 1;
  }
}
