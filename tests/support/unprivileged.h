// Opening a port as the next user of the machine would: a process without
// root's privileges, which the tty's exclusive mark (TIOCEXCL) refuses.
// Root passes that mark, so the tests run as root (as CI does) drop to
// nobody in a child to see it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Whether a child can drop root's privileges here. A test that needs it
// skips itself with GTEST_SKIP, saying why.
inline bool UnprivilegedOpenIsPossible() { return geteuid() == 0; }

// 0 when a process running as nobody opens `path` plainly (no lock of its
// own); 1 when it is refused; 2 when it could not drop its privileges. The
// node is made reachable for it first.
inline int OpensUnprivileged(const std::string& path) {
  chmod(path.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

}  // namespace testing_support
