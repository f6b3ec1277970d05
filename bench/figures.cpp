// The reader's figures against the design's floor and against cat, each
// measured side by side in this one run and printed as a ratio with its goal.
#include <fcntl.h>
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
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/dialogs.h"
#include "tests/support/reader.h"
#include "vcl/qt_widgets.h"

extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Row(const char* figure, const std::string& measured, double ratio, const char* goal, bool met) {
  std::printf("%-52s %-24s %8.3f   %-8s %s\n", figure, measured.c_str(), ratio, goal, met ? "met" : "MISSED");
  std::fflush(stdout);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

Clock::time_point CommandTime(const sim::PtyDevice& device, const std::string& command) {
  for (const sim::LogEntry& e : device.Log())
    if (e.command == command)
      return device.Started() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(e.seconds));
  return Clock::time_point{};
}

void StartUp() {
  double worst = 0;
  for (int run = 0; run < 3; ++run) {
    SimulatedPorts ports;
    auto start = Clock::now();
    TForm1 form(Application);
    form.Load();
    form.Show();
    RunUntil([&] { return vcl::QtWindow(&form)->windowHandle() && vcl::QtWindow(&form)->windowHandle()->isExposed(); },
             5000);
    worst = std::max(worst, Seconds(Clock::now() - start));
  }
  double ratio = worst / 0.7;
  Row("start-up, nothing attached / mandated 700 ms", Format("%.0f ms (worst of 3)", worst * 1000), ratio, "<= 1.05",
      ratio <= 1.05);
}

void ConnectBehindSilentPorts() {
  SimulatedPorts ports;
  TForm1 form(Application);
  form.Load();  // nothing there yet
  ports.Silent(1);
  ports.Silent(2);
  auto& instrument = ports.Add(3);
  auto start = Clock::now();
  form.Button1->Click();
  double seconds = Seconds(CommandTime(instrument, "MN") - start);
  form.Link.ClosePort();
  Row("connect, COM3 behind two silent ports / 1000 ms", Format("%.0f ms to \"MN\"", seconds * 1000), seconds / 1.0,
      "<= 1.05", seconds <= 1.05);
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
  waitpid(pid, nullptr, 0);
  return peak;
}

void Memory() {
  SimulatedPorts ports;
  ports.Add(3);
  auto reader = static_cast<double>(PeakKilobytes(Q7READER_PATH, ports.dir().path()));
  auto bare = static_cast<double>(PeakKilobytes(BARE_WINDOW_PATH, ports.dir().path()));
  Row("peak memory of q7reader, connected / 40 MB",
      Format("%.1f MB", reader / 1024.0) + Format(" (bare Qt window %.1f MB)", bare / 1024.0), reader / 1024.0 / 40,
      "<= 1", reader / 1024.0 <= 40);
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
  std::printf("%-52s %-24s %8s   %-8s\n", "figure", "measured", "ratio", "goal");
  if (wanted("startup")) StartUp();
  if (wanted("connect")) ConnectBehindSilentPorts();
  if (wanted("memory")) Memory();
  return 0;
}
