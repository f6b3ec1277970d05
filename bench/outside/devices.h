// What the figures ask of the simulated instruments and of the files the
// reader writes, each wait with its limit.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "sim/pty_device.h"

namespace bench {

inline sim::DeviceOptions Stream(std::string bytes, bool fast) {
  sim::DeviceOptions options;
  options.fast = fast;
  options.instrument = sim::Streaming(std::move(bytes));
  return options;
}

inline std::chrono::steady_clock::time_point CommandTime(const sim::PtyDevice& device, const std::string& command,
                                                         std::size_t nth = 1) {
  std::size_t seen = 0;
  for (const sim::LogEntry& e : device.Log())
    if (e.command == command && ++seen == nth)
      return device.Started() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(e.seconds));
  return {};
}

inline std::size_t Count(const sim::PtyDevice& device, const std::string& command) {
  std::vector<std::string> commands = device.Commands();
  return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

// "MN" came and was answered: the reader has its count, and shows Save.
inline bool Connected(const sim::PtyDevice& device) {
  return Count(device, "MN") >= 1 && device.LastWriteDone() >= CommandTime(device, "MN");
}

// A watch for the close of a file written in one folder.
class CloseWatch {
 public:
  explicit CloseWatch(const std::string& dir) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE);
  }
  ~CloseWatch() {
    if (fd_ >= 0) close(fd_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;
  // When a file there was closed after writing; false when none was
  // within `limit`.
  bool Wait(std::chrono::milliseconds limit, std::chrono::steady_clock::time_point* when) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char events[4096];
    while (fd_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      ssize_t n = read(fd_, events, sizeof events);
      auto now = std::chrono::steady_clock::now();
      for (ssize_t at = 0; at < n;) {
        auto* event = reinterpret_cast<inotify_event*>(events + at);
        if (event->mask & IN_CLOSE_WRITE) {
          *when = now;
          return true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

}  // namespace bench
