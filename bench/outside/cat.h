// `cat` copying a pty into a file: the floor the reader's download is set
// against. Its line is made raw first, as the reader makes its own; "ML"
// is written to the line for it, since cat sends nothing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace bench {

class Cat {
 public:
  Cat(const std::string& line, const std::string& out) {
    fd_ = open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio;
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd_, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char cat[] = "cat";
    char* argv[] = {cat, nullptr};
    if (posix_spawnp(&pid_, "cat", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Cat() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // cat ends at once on SIGTERM; a minute is the limit all the same.
      for (int i = 0; i < 6000 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd_ >= 0) close(fd_);
  }
  Cat(const Cat&) = delete;
  Cat& operator=(const Cat&) = delete;
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool SendMl() { return fd_ >= 0 && write(fd_, "ML", 2) == 2; }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace bench
