// Programs the bench starts, each by its argument list (no shell), known by
// its PID, and never waited for without a time-out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

class Process {
 public:
  // Starts `argv` with this process's environment plus `extra_env`
  // ("NAME=value", overriding a variable of that name); its standard output
  // is a pipe that ReadLine reads.
  explicit Process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  // Ends it (End) if it still runs.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line of its output (without the line end), waiting at most `limit`;
  // false at the end of its output or when the time ran out.
  bool ReadLine(std::chrono::milliseconds limit, std::string* line);
  // Waits at most `limit` for it to end; its raw wait status in `status`.
  bool WaitFor(std::chrono::milliseconds limit, int* status = nullptr);
  // SIGTERM, a few seconds to end, then SIGKILL; reaped either way.
  void End();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a helper (xdotool) to its end, at most `limit`; its first line of
// output in `line`. False when it did not end in time (it is then ended) or
// ended with a failure.
bool RunFor(const std::vector<std::string>& argv, std::chrono::milliseconds limit, std::string* line = nullptr);

}  // namespace bench
