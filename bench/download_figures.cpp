// The download's end and its memory: last byte to "Done.", the wake-ups
// of the closing second of silence, and the memory after a gigabyte.
#include <filesystem>
#include <fstream>
#include <thread>

#include "outside/devices.h"
#include "outside/feeder.h"
#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"
#include "outside/screen.h"
#include "outside/window.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace bench {
namespace {

// Resident memory (and its peak) of a process from /proc, kB.
struct Memory {
  long resident = 0, peak = 0;
};

Memory MemoryOf(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) memory.resident = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.peak = std::stol(line.substr(6));
  }
  return memory;
}

double MiB(long kb) { return static_cast<double>(kb) / 1024; }

// Last byte to the file's close and to "Done." painted, over one kind of
// stream. Appends the seconds from the last byte to each, or says what
// failed.
std::string TimeToDone(std::size_t bytes, bool fast, std::vector<double>* closes, std::vector<double>* paints) {
  testing_support::SimulatedPorts ports;
  auto& device = ports.Add(3, Stream(sim::CsvOfSize(bytes), fast));
  Reader reader(ports.dir().path());
  if (!reader.ok()) return "no reader window within a minute";
  testing_support::TempDir out;
  CloseWatch watch(out.path());
  // The status line's text, at the window's bottom left.
  PatchRecorder status(reader.window(), 4, -17, 160, 12);
  std::string error = reader.Save(out / "done.csv", [&] { return Connected(device); });
  if (!error.empty()) return error;
  Clock::time_point closed;
  // The line rate's 3 KB take under two seconds.
  if (!watch.Wait(std::chrono::seconds(30), &closed)) return "no file closed within 30 s";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Clock::time_point painted = status.FirstChangeAfter(closed - std::chrono::milliseconds(2));
  if (painted == Clock::time_point{}) return "no paint of the status line seen after the close";
  closes->push_back(Seconds(closed - device.LastWriteDone()));
  paints->push_back(Seconds(painted - device.LastWriteDone()));
  return "";
}

}  // namespace

// From the last byte the instrument sent to the file's close and to the
// paint of "Done." (the first change of the status line after the close):
// as fast as the pty takes them from 3 KB to 3 MB, where the last byte's
// time is that of its read; and at the line rate, whose bytes gather for
// 50 ms between reads, so that the last one is known only to within that.
// Both rows have the one goal the download was given, 1.00 to 1.02 s: the
// line rate's misses it by the gathering (the "reads" figure shows what a
// shorter one costs).
void SilenceToDone() {
  constexpr double kMost = 1.02;
  struct Figure {
    const char* name;
    bool fast;
    std::vector<std::size_t> sizes;
  };
  const Figure figures[] = {
      {"last byte to \"Done.\" painted, 3 KB to 3 MB as fast as the pty takes them",
       true,
       {3000, 30000, 300000, 3000000, 3000000}},
      {"last byte to \"Done.\" painted, 3 KB at the line rate", false, {3000, 3000, 3000, 3000, 3000}},
  };
  for (const Figure& figure : figures) {
    std::vector<double> closes, paints;
    std::string error;
    for (std::size_t bytes : figure.sizes)
      if (error.empty()) error = TimeToDone(bytes, figure.fast, &closes, &paints);
    if (!error.empty()) {
      Failed(figure.name, error);
      continue;
    }
    Spread paint = SpreadOf(paints);
    Goal(figure.name, Ranged(paint, "%.3f") + " s; the file's close " + Ranged(SpreadOf(closes), "%.3f") + " s",
         "the closing second of silence: 1.000 s", Format("1.00 to %.2f s (every run)", kMost),
         paint.low >= 1.0 && paint.high <= kMost);
  }
}

// The closing second of silence: the reader waits for a byte that does not
// come. Its wake-ups then, against a second of it idling connected.
void SilenceWakeUps() {
  const char* figure = "wake-ups in the closing second of silence / idle";
  std::vector<double> ratios;
  for (int run = 0; run < 5; ++run) {
    testing_support::SimulatedPorts ports;
    auto& device = ports.Add(3, Stream(sim::CsvOfSize(2000), false));
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Failed(figure, "no reader window within a minute");
    if (!WaitUntil([&] { return Connected(device); }, std::chrono::seconds(20)))
      return Failed(figure, "the reader did not connect");
    Rate idle = Measure(reader.pid(), std::chrono::seconds(3));
    testing_support::TempDir out;
    std::string error = reader.Save(out / "silence.csv", [&] { return Connected(device); });
    if (!error.empty()) return Failed(figure, error);
    if (!WaitUntil([&] { return device.BytesSent() >= 2000; }, std::chrono::seconds(20)))
      return Failed(figure, "the stream was not sent within 20 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Rate silence = Measure(reader.pid(), std::chrono::milliseconds(800));
    ratios.push_back(idle.wakeups_per_second > 0 ? silence.wakeups_per_second / idle.wakeups_per_second : 0);
  }
  Spread ratio = SpreadOf(ratios);
  Goal(figure, "ratio " + Ranged(ratio, "%.2f"), "the same window connected and idle", "<= 1", ratio.median <= 1.0);
}

// The reader's memory in a real window: connected, once the save dialog
// has been opened and closed, and after a download of 1 GB at pty speed;
// beside a bare window of the same toolkit. Wine's own libraries would be
// most of it under Wine: Linux only.
void MemoryFigures() {
  if (Wine()) return;
  const char* figure = "memory after 1 GB at pty speed, peak";
  constexpr std::uint64_t kBytes = 1000ull * 1000 * 1000;
  Memory bare;
  {
    std::unique_ptr<Process> program = ShownBareWindow({});
    if (!program) return Failed(figure, "no bare window within a minute");
    bare = MemoryOf(program->pid());
  }
  std::vector<double> peaks, residents, connected, dialog;
  for (int run = 0; run < 5; ++run) {
    testing_support::TempDir ports, out;
    FedInstrument device;
    device.LinkAs(ports / "com3");
    device.SetStream(kBytes, Pace{});
    Reader reader(ports.path());
    if (!reader.ok()) return Failed(figure, "no reader window within a minute");
    auto found = [&] { return device.Answered("MN"); };
    if (!WaitUntil(found, std::chrono::seconds(20))) return Failed(figure, "the reader did not connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    connected.push_back(MiB(MemoryOf(reader.pid()).resident));
    std::string error = reader.OpenAndCancelSaveDialog(found);
    if (!error.empty()) return Failed(figure, error);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    dialog.push_back(MiB(MemoryOf(reader.pid()).resident));
    CloseWatch watch(out.path());
    error = reader.Save(out / "big.bin", found);
    if (!error.empty()) return Failed(figure, error);
    Clock::time_point closed;
    if (!watch.Wait(std::chrono::minutes(3), &closed)) return Failed(figure, "no file closed within 3 minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Memory after = MemoryOf(reader.pid());
    std::error_code ignored;
    std::uintmax_t size = std::filesystem::file_size(out / "big.bin", ignored);
    std::filesystem::remove(out / "big.bin", ignored);
    if (size != kBytes)
      return Failed(figure, Format("the download has %.0f of %.0f bytes", static_cast<double>(size),
                                   static_cast<double>(kBytes)));
    peaks.push_back(MiB(after.peak));
    residents.push_back(MiB(after.resident));
  }
  Spread peak = SpreadOf(peaks);
  Goal(figure,
       Ranged(peak, "%.1f") + " MiB; resident after it " + Ranged(SpreadOf(residents), "%.1f") + "; connected " +
           Format("%.1f, after the save dialog %.1f", SpreadOf(connected).median, SpreadOf(dialog).median),
       Format("a bare window: %.1f MiB resident", MiB(bare.resident)), "<= 40 MiB (every run)", peak.high <= 40);
}

}  // namespace bench
