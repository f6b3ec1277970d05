// As fast as the pty goes: from "ML" to the last byte taken, for the reader
// and for its peer from the same kind of pty into a file on the same file
// system (cat; under Wine a Win32 copier, bench/copier_win32.cpp), in
// alternating pairs. The reader syncs its file to the disk every second; the
// peer the goal is set against does the same work (its file synced every
// second from beside it), and the stream lasts long enough for at least 3
// syncs. The plain peer, whose copy stays in the cache and is removed before
// the kernel ever writes it, is shown too.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "outside/cat.h"
#include "outside/devices.h"
#include "outside/feeder.h"
#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"
#include "outside/window.h"
#include "tests/support/temp_dir.h"

namespace bench {
namespace {

constexpr int kPairs = 7;
constexpr double kGoal = 0.95;
constexpr double kStreamSeconds = 4;  // at the fastest rate seen: 3 syncs at least

// Pushes a file to the disk every second while it lives, from a thread of
// its own, and notes when each sync that found the file was done.
class SyncedEverySecond {
 public:
  explicit SyncedEverySecond(std::string path) : thread_([this, path = std::move(path)] { Run(path); }) {}
  ~SyncedEverySecond() { Stop(); }
  SyncedEverySecond(const SyncedEverySecond&) = delete;
  SyncedEverySecond& operator=(const SyncedEverySecond&) = delete;
  std::vector<Clock::time_point> Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return syncs_;
  }

 private:
  void Run(const std::string& path) {
    int fd = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // once the peer has made it
      if (fd >= 0 && fdatasync(fd) == 0) syncs_.push_back(Clock::now());
    }
    if (fd >= 0) close(fd);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::vector<Clock::time_point> syncs_;
  std::thread thread_;
};

struct Copy {
  double bytes_per_second = 0;  // 0: not copied whole
  double seconds = 0;
  int syncs = 0;
  std::string error;
};

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

Copy Finished(const FedInstrument& device, std::uint64_t bytes, const std::string& path, std::size_t nth) {
  Copy copy;
  std::uintmax_t size = SizeOf(path);
  std::filesystem::remove(path);
  if (size != bytes)
    copy.error = Format("%.0f of %.0f bytes arrived", static_cast<double>(size), static_cast<double>(bytes));
  copy.seconds = Seconds(device.LastWriteDone() - device.CommandTime("ML", nth));
  if (copy.error.empty() && copy.seconds > 0) copy.bytes_per_second = static_cast<double>(bytes) / copy.seconds;
  return copy;
}

// The peer: cat on Linux, the Win32 copier under Wine.
Copy PeerCopy(FedInstrument& device, std::uint64_t bytes, const std::string& path, bool synced) {
  std::size_t streams = device.StreamsDone();
  std::unique_ptr<SyncedEverySecond> syncing = synced ? std::make_unique<SyncedEverySecond>(path) : nullptr;
  auto limit = std::chrono::seconds(120);
  Copy failed;
  const char* copier_exe = std::getenv("Q7_BENCH_WINE_COPIER");
  if (Wine() && copier_exe == nullptr) {
    failed.error = "no Q7_BENCH_WINE_COPIER";
  } else if (Wine()) {
    Process copier({"wine", copier_exe, "COM4", WindowsPath(path), std::to_string(bytes)},
                   ReaderEnvironment("/nonexistent"));
    int status = 0;
    if (!copier.WaitFor(limit, &status))
      failed.error = "the copier did not end within 2 minutes";
    else if (status != 0)
      failed.error = "the copier failed";
  } else {
    Cat cat(device.Path(), path);
    if (!cat.ok() || !cat.SendMl())
      failed.error = "cat did not start";
    else if (!WaitUntil([&] { return device.StreamsDone() > streams; }, limit, std::chrono::milliseconds(5)))
      failed.error = "the stream was not sent within 2 minutes";
    // What is still in the line is cat's to read: it is taken when the line is empty.
    else
      WaitUntil([&] { return SizeOf(path) >= bytes; }, std::chrono::seconds(10), std::chrono::milliseconds(1));
  }
  std::vector<Clock::time_point> syncs = syncing ? syncing->Stop() : std::vector<Clock::time_point>{};
  if (!failed.error.empty()) {
    std::filesystem::remove(path);
    return failed;
  }
  Copy copy = Finished(device, bytes, path, device.Count("ML"));
  // Only the syncs while the stream ran: those after it find nothing new.
  Clock::time_point from = device.CommandTime("ML", device.Count("ML")), to = device.LastWriteDone();
  copy.syncs = static_cast<int>(
      std::count_if(syncs.begin(), syncs.end(), [&](Clock::time_point at) { return at >= from && at <= to; }));
  return copy;
}

Copy ReaderCopy(Reader& reader, FedInstrument& device, std::uint64_t bytes, const std::string& dir, int pair) {
  Copy failed;
  std::string path = dir + "/download" + std::to_string(pair) + ".bin";
  std::size_t mls = device.Count("ML");
  CloseWatch watch(dir);
  failed.error = reader.Save(path, [&] { return device.Answered("MN"); });
  if (!failed.error.empty()) return failed;
  Clock::time_point closed;
  if (!watch.Wait(std::chrono::minutes(2), &closed)) {
    failed.error = "the reader did not close its file within 2 minutes";
    return failed;
  }
  return Finished(device, bytes, path, mls + 1);
}

}  // namespace

void Throughput() {
  std::string figure = Wine() ? "throughput at pty speed / a Win32 copier synced every second"
                              : "throughput at pty speed / cat synced every second";
  if (Wine() && std::getenv("Q7_BENCH_WINE_COPIER") == nullptr) return Failed(figure, "no Q7_BENCH_WINE_COPIER");
  testing_support::TempDir ports, out;
  FedInstrument device, peer_device;
  device.LinkAs(ports / "com3");
  peer_device.LinkAs(ports / "com4");
  Reader reader(ports.path());
  if (!reader.ok()) return Failed(figure, "no reader window within a minute");
  // The stream's length from a first copy of each: long enough at the
  // faster of the two for 3 syncs at least.
  std::uint64_t trial = (Wine() ? 20ull : 100ull) * 1000 * 1000;
  device.SetStream(trial, Pace{});
  peer_device.SetStream(trial, Pace{});
  Copy first_peer = PeerCopy(peer_device, trial, out / "trial.bin", false);
  Copy first_reader = ReaderCopy(reader, device, trial, out.path(), 0);
  if (!first_peer.error.empty()) return Failed(figure, "the peer's first copy: " + first_peer.error);
  if (!first_reader.error.empty()) return Failed(figure, "the reader's first copy: " + first_reader.error);
  double fastest = std::max(first_peer.bytes_per_second, first_reader.bytes_per_second);
  std::uint64_t bytes = static_cast<std::uint64_t>(std::ceil(fastest * kStreamSeconds / 1e7)) * 10000000ull;
  bytes = std::min<std::uint64_t>(bytes, 2000ull * 1000 * 1000);
  device.SetStream(bytes, Pace{});
  peer_device.SetStream(bytes, Pace{});
  std::vector<double> ratios, plain_ratios, reader_rates, peer_rates, plain_rates, seconds, syncs;
  for (int pair = 1; pair <= kPairs; ++pair) {
    // Turn about, so that neither side always runs on what the other left.
    Copy ours, peer, plain;
    if (pair % 2 == 1) {
      ours = ReaderCopy(reader, device, bytes, out.path(), pair);
      peer = PeerCopy(peer_device, bytes, out / "copy.bin", true);
      plain = PeerCopy(peer_device, bytes, out / "copy.bin", false);
    } else {
      plain = PeerCopy(peer_device, bytes, out / "copy.bin", false);
      peer = PeerCopy(peer_device, bytes, out / "copy.bin", true);
      ours = ReaderCopy(reader, device, bytes, out.path(), pair);
    }
    for (const Copy* copy : {&ours, &peer, &plain})
      if (!copy->error.empty())
        return Failed(figure, std::string(copy == &ours ? "the reader: " : "the peer: ") + copy->error);
    reader_rates.push_back(ours.bytes_per_second / 1e6);
    peer_rates.push_back(peer.bytes_per_second / 1e6);
    plain_rates.push_back(plain.bytes_per_second / 1e6);
    ratios.push_back(ours.bytes_per_second / peer.bytes_per_second);
    plain_ratios.push_back(ours.bytes_per_second / plain.bytes_per_second);
    seconds.push_back(std::min(ours.seconds, peer.seconds));
    syncs.push_back(peer.syncs);
  }
  Spread ratio = SpreadOf(ratios);
  Goal(figure,
       Format("%.0f MB, ", static_cast<double>(bytes) / 1e6) + Format("%.0f alternating pairs: ratio ", kPairs) +
           Ranged(ratio, "%.2f") + "; the reader " + Ranged(SpreadOf(reader_rates), "%.1f") + " MB/s",
       "the peer synced every second " + Ranged(SpreadOf(peer_rates), "%.1f") +
           Format(" MB/s (shortest copy %.1f s, ", SpreadOf(seconds).low) +
           Format("%.0f syncs during each at least); plain, its copy left in the cache, ", SpreadOf(syncs).low) +
           Ranged(SpreadOf(plain_rates), "%.1f") + " MB/s, the reader " + Ranged(SpreadOf(plain_ratios), "%.2f") +
           " x it",
       Format(">= %.2f", kGoal), ratio.median >= kGoal);
}

}  // namespace bench
