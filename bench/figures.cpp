// The reader's figures against the design's floor and against cat, each
// measured side by side in this one run and printed as a ratio with its goal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "outside/reader_path.h"
#include "outside/report.h"
#include "tests/support/dialogs.h"
#include "tests/support/ports.h"
#include "tests/support/reader.h"
#include "vcl/qt_widgets.h"

extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Format;
using bench::Ranged;
using bench::SpreadOf;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Clock::time_point CommandTime(const sim::PtyDevice& device, const std::string& command) {
  for (const sim::LogEntry& e : device.Log())
    if (e.command == command)
      return device.Started() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(e.seconds));
  return Clock::time_point{};
}

// The form made and shown with nothing attached, five times: its floor is
// the 700 ms of sleeps its start-up scan must make.
void StartUp() {
  const char* figure = "in-process: start-up, nothing attached / its 700 ms of sleeps";
  std::vector<double> ratios;
  for (int run = 0; run < 5; ++run) {
    SimulatedPorts ports;
    auto start = Clock::now();
    TForm1 form(Application);
    form.Load();
    form.Show();
    if (!RunUntil(
            [&] { return vcl::QtWindow(&form)->windowHandle() && vcl::QtWindow(&form)->windowHandle()->isExposed(); },
            5000))
      return bench::Failed(figure, "the window was not exposed within 5 s");
    ratios.push_back(Seconds(Clock::now() - start) / 0.7);
  }
  bench::Spread ratio = SpreadOf(ratios);
  bench::Goal(figure, "ratio " + Ranged(ratio, "%.3f"), "700 ms", "<= 1.05", ratio.median <= 1.05);
}

// Connect behind two silent ports, five times: its floor is the 1000 ms of
// waits the scan must make.
void ConnectBehindSilentPorts() {
  const char* figure = "in-process: connect, COM3 behind two silent ports / its 1000 ms of waits";
  std::vector<double> ratios;
  for (int run = 0; run < 5; ++run) {
    SimulatedPorts ports;
    ports.Silent(1);
    ports.Silent(2);
    auto& instrument = ports.Add(3);
    // Held by another program through the start-up scan, then let go: no
    // port appears (one that did would be probed by itself), and only
    // Connect finds the instrument.
    int holder = HoldAsAnotherProgram(instrument.Path());
    if (holder < 0) return bench::Failed(figure, "COM3 could not be held");
    TForm1 form(Application);
    form.Load();
    close(holder);
    auto start = Clock::now();
    form.Button1->Click();
    Clock::time_point count = CommandTime(instrument, "MN");
    form.Link.ClosePort();
    if (count == Clock::time_point{}) return bench::Failed(figure, "no \"MN\" came");
    ratios.push_back(Seconds(count - start) / 1.0);
  }
  bench::Spread ratio = SpreadOf(ratios);
  bench::Goal(figure, "ratio " + Ranged(ratio, "%.3f"), "1000 ms", "<= 1.05", ratio.median <= 1.05);
}

long PeakKilobytes(const char* program, const std::string& port_dir) {
  std::string env_port = "Q7READER_PORT_DIR=" + port_dir;
  std::string env_qpa = "QT_QPA_PLATFORM=offscreen";
  char* envp[] = {env_port.data(), env_qpa.data(), nullptr};
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp) != 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long peak = -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  kill(pid, SIGTERM);
  // A program that does not end on SIGTERM within 10 s is killed.
  for (int i = 0; i < 1000 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return peak;
}

// Peak memory connected, offscreen, five starts of each beside a bare Qt window.
void Memory() {
  const char* figure = "in-process: peak memory of q7reader connected (offscreen)";
  SimulatedPorts ports;
  ports.Add(3);
  std::vector<double> readers, bares;
  for (int run = 0; run < 5; ++run) {
    long reader = PeakKilobytes(bench::ReaderPath(), ports.dir().path());
    long bare = PeakKilobytes(BARE_WINDOW_PATH, ports.dir().path());
    if (reader < 0 || bare < 0) return bench::Failed(figure, "a program did not start");
    readers.push_back(static_cast<double>(reader) / 1024.0);
    bares.push_back(static_cast<double>(bare) / 1024.0);
  }
  bench::Spread reader = SpreadOf(readers);
  bench::Goal(figure, Ranged(reader, "%.1f") + " MiB", "a bare Qt window: " + Ranged(SpreadOf(bares), "%.1f") + " MiB",
              "<= 40 MiB (every run)", reader.high <= 40);
}

}  // namespace

// Usage: figures [startup|connect|memory]... (all by default); the download's
// figures are measured from outside by process_figures.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application->Initialize(1, argv);  // its own arguments are not the window system's
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  // Nothing answers message boxes here: none is expected.
  if (wanted("startup")) StartUp();
  if (wanted("connect")) ConnectBehindSilentPorts();
  if (wanted("memory")) Memory();
  return 0;
}
