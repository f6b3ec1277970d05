// A simulated instrument at the far end of a pseudo-terminal, served from
// threads of its own so that it keeps talking while the reader blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/instrument_model.h"

namespace sim {

// The real line: 19200 baud, 8 data bits, no parity, 2 stop bits.
inline constexpr double kLineBytesPerSecond = 19200.0 / 11.0;

struct DeviceOptions {
  InstrumentOptions instrument;
  bool fast = false;  // send as fast as the pty takes the bytes
};

// A descriptor with one owner, closed when the owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  // Puts /dev/null behind this descriptor's number: the file it held is let
  // go (for a pty master: the line hangs up), while a thread that is still
  // polling or reading the number meets a harmless file instead of a closed
  // or reused descriptor.
  void ReplaceWithNull();

 private:
  int fd_ = -1;
};

struct LogEntry {
  double seconds;  // since the device started
  std::string command;
};

class PtyDevice {
 public:
  explicit PtyDevice(DeviceOptions options);
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // The slave side, which the reader opens.
  const std::string& Path() const { return slave_path_; }
  // Makes `link` a symbolic link to the slave (replacing what was there);
  // the destructor removes it.
  void LinkAs(const std::string& link);

  std::vector<LogEntry> Log() const;
  std::vector<std::string> Commands() const;
  // Every byte received, in order.
  std::string Received() const;
  size_t BytesSent() const { return sent_.load(); }
  int MemoryCount() const;
  bool Unplugged() const { return unplugged_.load(); }
  // When the device started (the zero of the log's times), and when its
  // last write into the pty completed.
  std::chrono::steady_clock::time_point Started() const { return start_; }
  std::chrono::steady_clock::time_point LastWriteDone() const;
  // Waits until everything queued has been sent (or the line was cut).
  bool WaitUntilIdle(std::chrono::milliseconds limit) const;
  // Pulls the cable now.
  void Unplug();

 private:
  void ReadLoop();
  void WriteLoop();
  bool WritePaced(const std::string& bytes);
  bool WaitFor(std::chrono::milliseconds pause);
  void WaitUntilTaken();
  void HangUp();
  void RemoveLinks();
  double Now() const;

  DeviceOptions options_;
  InstrumentModel model_;
  // Both are opened by the constructor and keep their numbers until the
  // destructor, after the threads have ended; a cut only replaces the files.
  Fd master_;
  Fd slave_;  // held open so that the line stays up between openers
  std::string slave_path_;
  std::vector<std::string> links_;
  std::chrono::steady_clock::time_point start_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Output> queue_;
  bool writing_ = false;
  std::vector<LogEntry> log_;
  std::chrono::steady_clock::time_point last_write_done_;
  std::string received_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> unplugged_{false};
  std::atomic<size_t> sent_{0};
  std::thread reader_;
  std::thread writer_;
};

}  // namespace sim
