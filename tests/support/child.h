// A program started as a child of the test, by its argument list (no shell),
// so that its PID is known and nothing else on the machine is signalled.
// It dies with the test's process however that ends (a failed assertion,
// a crash, ctest's timeout): none is left running on the machine.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

// Starts `path` with `argv` and `envp` (null-terminated), its standard
// output on `out_fd` unless that is -1, closing `close_fd` in the child;
// the child gets SIGKILL when the thread that started it ends. -1 if it
// could not be started. A name without a slash is looked for on PATH, as
// a shell would, before the fork: the child only makes calls that are safe
// in the copy of a process with threads.
inline pid_t SpawnTiedToTest(const std::string& name, char* const* argv, char* const* envp, int out_fd = -1,
                             int close_fd = -1) {
  std::string path = name;
  if (name.find('/') == std::string::npos) {
    const char* dirs = std::getenv("PATH");
    std::string list = dirs != nullptr ? dirs : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string candidate = list.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
      start = end + 1;
    }
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the test ended before the prctl
  if (out_fd >= 0 && out_fd != STDOUT_FILENO) {
    dup2(out_fd, STDOUT_FILENO);
    close(out_fd);
  }
  if (close_fd >= 0) close(close_fd);
  execve(path.c_str(), argv, envp);
  _exit(127);
}

// This process's environment with `extra_env`'s "NAME=value" set over it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = extra_env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool overridden = false;
    for (const std::string& x : extra_env) overridden |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!overridden) env.push_back(entry);
  }
  return env;
}

class Child {
 public:
  // Starts `argv` with the caller's environment plus `extra_env`
  // ("NAME=value", overriding a caller's variable of that name); its
  // standard output is a pipe that ReadLine reads.
  explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> env = EnvironmentWith(extra_env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = SpawnTiedToTest(argv[0], args.data(), envp.data(), out[1], out[0]);
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line of the child's output, empty at its end.
  std::string ReadLine() {
    char line[512];
    if (out_ == nullptr || std::fgets(line, sizeof line, out_) == nullptr) return {};
    return line;
  }
  std::string ReadAll() {
    std::string text;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) text += line;
    return text;
  }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  // The raw wait status.
  int Wait() {
    if (pid_ <= 0) return -1;
    if (!waited_) {
      waitpid(pid_, &status_, 0);
      waited_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = 0;
  bool waited_ = false;
};

}  // namespace testing_support
