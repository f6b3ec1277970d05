// An instrument at the far end of a pty whose "ML" stream the bench paces:
// blocks of a chosen size at a chosen line rate, or as fast as the pty takes
// them, made as they are sent (a stream of a gigabyte costs no memory). It
// answers the probe, "I" and "MN" as the simulated instrument does, and
// logs when each command came.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct Pace {
  double bytes_per_second = 0;  // 0: as fast as the pty takes them
  std::size_t block = 65536;
};

// Bytes per second of a line at `baud`, 8 data bits, no parity and 2 stop
// bits (11 bits a byte), as the instrument's line is framed.
inline double LineBytesPerSecond(double baud) { return baud / 11; }

class FedInstrument {
 public:
  FedInstrument();
  ~FedInstrument();
  FedInstrument(const FedInstrument&) = delete;
  FedInstrument& operator=(const FedInstrument&) = delete;

  // The slave side, which the reader opens; `link` made a symbolic link to
  // it (removed by the destructor).
  const std::string& Path() const { return slave_path_; }
  void LinkAs(const std::string& link);

  // What each "ML" sends from now on.
  void SetStream(std::uint64_t bytes, Pace pace);

  std::size_t Count(const std::string& command) const;
  // When the nth such command came; a zero time point when it did not.
  std::chrono::steady_clock::time_point CommandTime(const std::string& command, std::size_t nth = 1) const;
  // "MN" came and its reply has been written: the reader is connected.
  bool Answered(const std::string& command) const;
  std::uint64_t StreamBytesSent() const { return sent_.load(); }
  // Streams asked for by "ML" and sent whole.
  std::size_t StreamsDone() const { return streams_done_.load(); }
  std::chrono::steady_clock::time_point LastWriteDone() const;

 private:
  void Serve();
  void Answer(const std::string& command);
  bool WriteAll(const char* bytes, std::size_t size);
  void SendStream(std::uint64_t bytes, Pace pace);

  int master_ = -1, slave_ = -1;
  std::string slave_path_;
  std::vector<std::string> links_;
  std::string pattern_;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> log_;
  std::vector<std::string> answered_;
  std::uint64_t stream_bytes_ = 0;
  Pace pace_;
  std::chrono::steady_clock::time_point last_write_done_{};

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::size_t> streams_done_{0};
  std::thread thread_;
};

}  // namespace bench
