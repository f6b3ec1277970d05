// The reader's figures for the whole process, measured from outside as a
// user's process monitor and a person see them: the real q7reader in a real
// X window (on the display scripts/bench.sh starts), driven with xdotool;
// the simulated instruments in this process, not the reader's. Each figure
// is in a file of what it measures; outside/ holds what they share.
//
// Usage: process_figures [startup|connect|cpu|reads|rates|done|throughput|scan|silence|memory]...
// (all by default). With Q7_BENCH_WINE_EXE set, the Windows program under
// Wine, Q7_BENCH_WINE_BARE its bare window and Q7_BENCH_WINE_COPIER the
// Win32 copier. `process_figures --sleeper` is the floor that the cpu
// figures start.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--sleeper") == 0) bench::Sleeper();
  XInitThreads();
  bench::LeaveTheSharedCore();
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  const struct {
    const char* name;
    void (*run)();
  } figures[] = {{"startup", bench::StartUp},        {"connect", bench::ConnectBehindSilentPorts},
                 {"cpu", bench::IdleAndLineRate},    {"reads", bench::ReadWays},
                 {"rates", bench::CpuAgainstCat},    {"done", bench::SilenceToDone},
                 {"throughput", bench::Throughput},  {"scan", bench::ConnectScan},
                 {"silence", bench::SilenceWakeUps}, {"memory", bench::MemoryFigures}};
  for (const auto& figure : figures) {
    if (!wanted(figure.name)) continue;
    // A figure that throws (a pty that does not open) is a failed row; the
    // others still run.
    try {
      figure.run();
    } catch (const std::exception& error) {
      bench::Failed(figure.name, error.what());
    }
  }
  return 0;
}
