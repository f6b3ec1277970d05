// What each way of reading a line at its rate (1745 B/s) costs on this
// machine, beside the reader's window connected and idle: the price of
// knowing when the last byte came. "Done." comes a second after the last
// byte as the reader knows it, so a reader that looks every 50 ms is up to
// 50 ms late, one that looks every 16 ms up to 16 ms, and one woken by each
// arrival or by the kernel's timer is on time. Each way runs in a program of
// its own with no window (bench/line_reads.cpp) on a stream of the
// simulated instrument, all at once on one core, sampled over the same
// seconds. A row to read, with no goal. Linux only.
#include <string>
#include <thread>

#include "outside/devices.h"
#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/process.h"
#include "outside/report.h"
#include "outside/window.h"
#include "sim/instrument_model.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace bench {

void ReadWays() {
  if (Wine()) return;
  const char* figure = "ways of reading the line rate (1745 B/s), no window / the reader's window connected and idle";
  const struct {
    const char* way;
    const char* what;
  } ways[] = {{"sleep50", "a look every 50 ms (the reader's pace; up to 50 ms late)"},
              {"sleep16", "a look every 16 ms (up to 16 ms late)"},
              {"poll", "woken by each arrival (on time)"},
              {"vtime", "the kernel's timer, VMIN 255 VTIME 1 (on time)"}};
  constexpr int kWays = sizeof ways / sizeof ways[0];
  testing_support::SimulatedPorts idle_ports, line_ports;
  auto& idle_device = idle_ports.Add(3);
  std::string paced = sim::CsvOfSize(160000);  // a minute and a half at the line rate
  for (int i = 0; i < kWays; ++i) line_ports.Add(3 + i, Stream(paced, false));
  Reader idle(idle_ports.dir().path());
  if (!idle.ok()) return Failed(figure, "no reader window within a minute");
  if (!WaitUntil([&] { return Connected(idle_device); }, std::chrono::seconds(20)))
    return Failed(figure, "the reader did not connect");
  std::vector<std::unique_ptr<Process>> readers;
  std::vector<pid_t> pids{idle.pid()};
  for (int i = 0; i < kWays; ++i) {
    readers.push_back(
        std::make_unique<Process>(std::vector<std::string>{LINE_READS_PATH, ways[i].way, line_ports.PathOf(3 + i)}));
    if (!readers.back()->started()) return Failed(figure, std::string("line_reads ") + ways[i].way + " did not start");
    pids.push_back(readers.back()->pid());
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  SideBySide taken = SampleSideBySide(pids, 5, std::chrono::seconds(10));
  if (!taken.all_ran) return Failed(figure, "a process ended while it was sampled");
  std::string measured;
  for (int i = 0; i < kWays; ++i) {
    if (i > 0) measured += "; ";
    measured += std::string(ways[i].what) + ": ratio " + Ranged(SpreadOf(taken.Ratios(1 + i, 0)), "%.2f") + ", " +
                Describe(taken.of[1 + i]);
  }
  Shown(figure, measured, "the reader's window connected and idle: " + Describe(taken.of[0]));
}

}  // namespace bench
