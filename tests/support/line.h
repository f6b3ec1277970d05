// The reader's end of a pty, driven directly by a test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

class Line {
 public:
  explicit Line(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios tio;
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  bool ok() const { return fd_ >= 0; }

  void Send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) hung_up_ = true;
  }

  // Reads until `done` holds for what arrived, the line hangs up, or the
  // time is over; returns everything read.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done(got)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = (p.revents & POLLIN) ? read(fd_, buffer, sizeof buffer) : 0;
      if (n <= 0) {
        hung_up_ = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  std::string ReadFor(std::chrono::milliseconds limit) {
    return ReadUntil([](const std::string&) { return false; }, limit);
  }
  std::string ReadBytes(size_t count, std::chrono::milliseconds limit) {
    return ReadUntil([count](const std::string& s) { return s.size() >= count; }, limit);
  }
  bool hung_up() const { return hung_up_; }

 private:
  int fd_;
  bool hung_up_ = false;
};

}  // namespace testing_support
