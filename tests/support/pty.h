// A raw pseudo-terminal pair: the test holds the master, the code under
// test opens the slave.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_path_ = ptsname(master_);
    // Keeps the line up between openers, as a device's driver does.
    keeper_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    termios tio;
    tcgetattr(keeper_, &tio);
    cfmakeraw(&tio);
    tcsetattr(keeper_, TCSANOW, &tio);
  }
  ~Pty() {
    CloseMaster();
    if (keeper_ >= 0) close(keeper_);
  }
  int master() const { return master_; }
  // The test's own descriptor of the slave: the line as the far side sees it.
  int keeper() const { return keeper_; }
  const std::string& slave() const { return slave_path_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // True when every byte went into the line.
  bool Send(const std::string& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_path_;
};

}  // namespace testing_support
