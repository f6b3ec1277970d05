#include "outside/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "tests/support/child.h"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> env = testing_support::EnvironmentWith(extra_env);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A name without a slash is looked for on PATH, as a shell would.
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  out_ = out[0];
}

Process::~Process() {
  End();
  if (out_ >= 0) close(out_);
}

bool Process::ReadLine(std::chrono::milliseconds limit, std::string* line) {
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (out_ < 0 || left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[512];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      *line = pending_;
      pending_.clear();
      return !line->empty();
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool Process::WaitFor(std::chrono::milliseconds limit, int* status) {
  if (pid_ <= 0) return false;
  Clock::time_point deadline = Clock::now() + limit;
  while (!reaped_) {
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      reaped_ = true;
      break;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (status != nullptr) *status = status_;
  return true;
}

void Process::End() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGTERM);
  if (WaitFor(std::chrono::seconds(5))) return;
  kill(pid_, SIGKILL);
  WaitFor(std::chrono::seconds(30));
}

bool RunFor(const std::vector<std::string>& argv, std::chrono::milliseconds limit, std::string* line) {
  Clock::time_point start = Clock::now();
  Process helper(argv);
  if (!helper.started()) return false;
  std::string first;
  if (line != nullptr) {
    helper.ReadLine(limit, &first);
    *line = first;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start));
  int status = 0;
  if (!helper.WaitFor(std::max(left, std::chrono::milliseconds(0)), &status)) return false;  // ended by ~Process
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
