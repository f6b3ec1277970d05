// CPU and wake-ups of the whole reader process as a process monitor sees
// them: connected and idle, not found and idle, and downloading at the
// line rate; each beside floors sampled in the same run.
//  - Idle, the reader polls its port every 50 ms: the floor is a bare
//    window of the same toolkit whose timer ticks as often.
//  - Not found, it has no port to poll: it should cost no more than the
//    connected window idling.
//  - At the line rate, the floor is the same window connected and idle:
//    the download should add little to it. Shown beside: a process that
//    only sleeps 16 ms at a time, and, on Linux, the reader's own loop
//    with no window (bench/download_loop) on the same stream.
// On Linux every process of a figure runs at once, pinned to one core,
// and is sampled over the same seconds: each sample gives a ratio, and the
// figure is their median. Under Wine the server would share out its work
// among programs running together: one program runs at a time, and the
// ratio is that of the medians.
#include <thread>

#include "outside/devices.h"
#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"
#include "outside/window.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace bench {
namespace {

constexpr int kSamples = 5;
constexpr double kIdleGoal = 1.33, kLineGoal = 1.4, kNotFoundGoal = 1.0;
constexpr const char* kIdle = "CPU idle, connected (whole process) / a bare window ticking every 50 ms";
constexpr const char* kLine = "CPU at the line rate (1745 B/s) / the same window connected and idle";
constexpr const char* kNotFound = "CPU idle, not found / the same window connected and idle";

// A ratio's row: each sample's ratio where they ran together, otherwise
// the ratio of the medians.
void RatioRow(const char* figure, const std::vector<double>& ratios, const Rates& figure_rates, const Rates& floor,
              const std::string& floor_name, double goal, const std::string& extra = {}) {
  double ratio = 0;
  std::string measured;
  if (!ratios.empty()) {
    ratio = SpreadOf(ratios).median;
    measured = "ratio " + Ranged(SpreadOf(ratios), "%.2f");
  } else {
    ratio = SpreadOf(figure_rates.percent).median / SpreadOf(floor.percent).median;
    measured = Format("ratio %.2f of the medians", ratio);
  }
  Goal(figure, measured + "; the reader " + Describe(figure_rates), floor_name + ": " + Describe(floor) + extra,
       Format("<= %.2f", goal), ratio <= goal);
}

std::vector<std::string> SleeperCommand() {
  if (Wine()) return BareWindowCommand({"--sleeper"});
  return {"/proc/self/exe", "--sleeper"};
}

// Samples of one program alone under Wine, started by `start`, sampled
// once it is up.
Rates Alone(const std::unique_ptr<Process>& program, std::chrono::milliseconds length) {
  Rates rates;
  if (!program) return rates;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // Wine's own start is over
  PinToCore(program->pid(), SharedCore());
  for (int i = 0; i < kSamples; ++i) rates.Add(Measure(program->pid(), length));
  return rates;
}

void LinuxFigures() {
  testing_support::SimulatedPorts idle_ports;
  auto& idle_device = idle_ports.Add(3);
  testing_support::SimulatedPorts line_ports;
  std::string paced = sim::CsvOfSize(160000);  // a minute and a half at the line rate
  auto& line_device = line_ports.Add(3, Stream(paced, false));
  line_ports.Add(4, Stream(paced, false));
  testing_support::TempDir empty_ports, out;
  Reader idle(idle_ports.dir().path());
  Reader line(line_ports.dir().path());
  Reader not_found(empty_ports.path());
  if (!idle.ok() || !line.ok() || !not_found.ok()) {
    for (const char* figure : {kIdle, kLine, kNotFound}) Failed(figure, "no reader window within a minute");
    return;
  }
  std::unique_ptr<Process> ticking = ShownBareWindow({"50"});
  if (!ticking) return Failed(kIdle, "no bare window within a minute");
  if (!WaitUntil([&] { return Connected(idle_device); }, std::chrono::seconds(20)))
    return Failed(kIdle, "the reader did not connect");
  std::string error = line.Save(out / "paced.csv", [&] { return Connected(line_device); });
  if (error.empty() && !WaitUntil([&] { return Count(line_device, "ML") >= 1; }, std::chrono::seconds(20)))
    error = "no \"ML\" within 20 s of the save";
  if (!error.empty()) {
    Failed(kLine, error);
    line_device.Unplug();
  }
  Process sleeper(SleeperCommand());
  Process loop({DOWNLOAD_LOOP_PATH, line_ports.PathOf(4), out / "loop.csv"});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Samples of 10 s: the wake-ups of the processes sharing the core drift
  // against one another over seconds, and a shorter sample's ratio moved
  // with where in that drift it fell.
  enum { kIdleReader, kLineReader, kNotFoundReader, kTicking, kSleeper, kLoop };
  SideBySide taken =
      SampleSideBySide({idle.pid(), line.pid(), not_found.pid(), ticking->pid(), sleeper.pid(), loop.pid()}, kSamples,
                       std::chrono::seconds(10));
  if (!taken.all_ran) {
    for (const char* figure : {kIdle, kLine, kNotFound}) Failed(figure, "a process ended while it was sampled");
    return;
  }
  RatioRow(kIdle, taken.Ratios(kIdleReader, kTicking), taken.of[kIdleReader], taken.of[kTicking],
           "a bare window ticking every 50 ms", kIdleGoal);
  if (error.empty()) {
    const Rates& loop_rates = taken.of[kLoop];
    RatioRow(kLine, taken.Ratios(kLineReader, kIdleReader), taken.of[kLineReader], taken.of[kIdleReader],
             "the same window connected and idle", kLineGoal,
             "; beside it a 16 ms sleeper " + Describe(taken.of[kSleeper]) + "; the loop with no window " +
                 Describe(loop_rates) +
                 Format(", the reader %.2f x it",
                        SpreadOf(taken.of[kLineReader].percent).median / SpreadOf(loop_rates.percent).median));
  }
  RatioRow(kNotFound, taken.Ratios(kNotFoundReader, kIdleReader), taken.of[kNotFoundReader], taken.of[kIdleReader],
           "the same window connected and idle", kNotFoundGoal);
}

void WineFigures() {
  Rates idle, line, not_found;
  std::string error;
  {
    testing_support::SimulatedPorts ports;
    std::string paced = sim::CsvOfSize(100000);  // a minute at the line rate
    auto& device = ports.Add(3, Stream(paced, false));
    testing_support::TempDir out;
    Reader reader(ports.dir().path());
    if (!reader.ok()) error = "no reader window within a minute";
    if (error.empty() && !WaitUntil([&] { return Connected(device); }, std::chrono::seconds(20)))
      error = "the reader did not connect";
    if (error.empty()) {
      PinToCore(reader.pid(), SharedCore());
      for (int i = 0; i < kSamples; ++i) idle.Add(Measure(reader.pid(), std::chrono::seconds(4)));
      error = reader.Save(out / "paced.csv", [&] { return Connected(device); });
    }
    if (error.empty() && !WaitUntil([&] { return Count(device, "ML") >= 1; }, std::chrono::seconds(20)))
      error = "no \"ML\" within 20 s of the save";
    if (error.empty()) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      PinToCore(reader.pid(), SharedCore());
      for (int i = 0; i < kSamples; ++i) line.Add(Measure(reader.pid(), std::chrono::seconds(10)));
    }
  }
  if (!error.empty()) {
    for (const char* figure : {kIdle, kLine, kNotFound}) Failed(figure, error);
    return;
  }
  {
    testing_support::TempDir empty_ports;
    Reader reader(empty_ports.path());
    if (!reader.ok()) return Failed(kNotFound, "no reader window within a minute");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    PinToCore(reader.pid(), SharedCore());
    for (int i = 0; i < kSamples; ++i) not_found.Add(Measure(reader.pid(), std::chrono::seconds(4)));
  }
  std::unique_ptr<Process> ticking = ShownBareWindow({"50"});
  Rates ticking_rates = Alone(ticking, std::chrono::seconds(4));
  ticking.reset();
  auto sleeper = std::make_unique<Process>(SleeperCommand(), ReaderEnvironment("/nonexistent"));
  Rates sleeper_rates = Alone(sleeper, std::chrono::seconds(4));
  sleeper.reset();
  if (ticking_rates.percent.empty())
    Failed(kIdle, "no bare window within a minute");
  else
    RatioRow(kIdle, {}, idle, ticking_rates, "a bare window ticking every 50 ms", kIdleGoal);
  RatioRow(kLine, {}, line, idle, "the same window connected and idle", kLineGoal,
           "; a Win32 16 ms sleeper alone " + Describe(sleeper_rates));
  RatioRow(kNotFound, {}, not_found, idle, "the same window connected and idle", kNotFoundGoal);
}

}  // namespace

void IdleAndLineRate() {
  if (Wine())
    WineFigures();
  else
    LinuxFigures();
}

[[noreturn]] void Sleeper() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

}  // namespace bench
