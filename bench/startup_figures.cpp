// Start-up with nothing attached, to the first paint of the window.
#include <signal.h>

#include <thread>

#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"
#include "outside/screen.h"
#include "outside/window.h"
#include "tests/support/ports.h"

namespace bench {
namespace {

struct StartTimes {
  double mapped = 0, painted = 0;  // seconds from the start; 0: never shown
};

// A program started and timed to its window's map and first paint; then
// ended, and gone from the screen, before the next start.
StartTimes TimeToFirstPaint(const std::vector<std::string>& command, const std::vector<std::string>& env,
                            const char* title) {
  XScreen screen;
  Clock::time_point start = Clock::now();
  Process program(command, env);
  XScreen::Shown shown;
  bool ok = screen.ok() && screen.WaitForFirstPaint(title, start + std::chrono::seconds(60), &shown);
  program.End();
  if (!ok) return {};
  return {Seconds(shown.mapped - start), Seconds(shown.painted - start)};
}

}  // namespace

// The program's work by design is its scan of every port (an open and a
// pump each) and 700 ms of sleeps (200 ms after each bank of ports, 300 ms
// at the end). The floor is a bare window of the same toolkit that does
// just that before it shows, started the same way. Pairs alternate, after
// one start of each that warms caches.
void StartUp() {
  constexpr int kPairs = 7;
  const char* figure = "start-up to the first paint / its floor";
  testing_support::SimulatedPorts ports;
  WinePorts links(ports.dir().path());
  std::vector<std::string> env = ReaderEnvironment(ports.dir().path());
  std::vector<std::string> floor_command = BareWindowCommand({"--scan-first"});
  TimeToFirstPaint(floor_command, env, kBareTitle);
  TimeToFirstPaint(ReaderCommand(), env, kReaderTitle);
  std::vector<double> readers, floors, mapped, floor_mapped, ratios;
  int again = 0;  // pairs started again: one of them showed no paint
  for (int pair = 0; pair < kPairs; ++pair) {
    StartTimes floor = TimeToFirstPaint(floor_command, env, kBareTitle);
    StartTimes reader = TimeToFirstPaint(ReaderCommand(), env, kReaderTitle);
    if (floor.painted == 0 || reader.painted == 0) {
      if (++again > 2) return Failed(figure, "no window painted within a minute, three times");
      --pair;
      continue;
    }
    floors.push_back(floor.painted);
    floor_mapped.push_back(floor.mapped);
    readers.push_back(reader.painted);
    mapped.push_back(reader.mapped);
    ratios.push_back(reader.painted / floor.painted);
  }
  Spread ratio = SpreadOf(ratios);
  double goal = Wine() ? 1.06 : 1.05;
  std::string measured = "ratio " + Ranged(ratio, "%.2f") + "; the reader " + Ranged(SpreadOf(readers), "%.0f", 1000) +
                         Format(" ms, mapped at %.0f", SpreadOf(mapped).median * 1000);
  if (again > 0) measured += Format("; %.0f pairs started again (a start showed no paint)", again);
  Goal(figure, measured,
       "a bare window that scans first: " + Ranged(SpreadOf(floors), "%.0f", 1000) +
           Format(" ms, mapped at %.0f", SpreadOf(floor_mapped).median * 1000),
       Format("<= %.2f", goal), ratio.median <= goal);
}

}  // namespace bench
