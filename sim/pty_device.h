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
  void CloseMaster();
  void RemoveLinks();
  double Now() const;

  DeviceOptions options_;
  InstrumentModel model_;
  std::atomic<int> master_{-1};
  std::atomic<int> slave_{-1};  // held open so that the line stays up between openers
  std::string slave_path_;
  std::vector<std::string> links_;
  std::chrono::steady_clock::time_point start_;

  std::mutex fd_mutex_;  // guards master_ and slave_ against a concurrent cut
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
