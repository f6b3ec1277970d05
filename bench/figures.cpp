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

extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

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
    RunUntil([&] { return form.Window()->windowHandle() && form.Window()->windowHandle()->isExposed(); }, 5000);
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

sim::DeviceOptions Stream(const std::string& bytes, bool fast) {
  sim::DeviceOptions options;
  options.fast = fast;
  options.instrument.stream = bytes;
  options.instrument.stream_given = true;
  return options;
}

// Bytes per second that `cat` takes from the same kind of pty into a file
// on the same file system as the reader's download.
double CatRate(const std::string& bytes, const std::string& path) {
  sim::PtyDevice device(Stream(bytes, true));
  int fd = open(device.Path().c_str(), O_RDWR | O_NOCTTY);
  termios tio;
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char cat[] = "cat";
  char* argv[] = {cat, nullptr};
  pid_t pid = 0;
  posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
  if (write(fd, "ML", 2) != 2) return 0;
  while (device.Log().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  device.WaitUntilIdle(std::chrono::seconds(120));
  while (device.BytesSent() < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double seconds = Seconds(device.LastWriteDone() - CommandTime(device, "ML"));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(fd);
  std::remove(path.c_str());
  return bytes.size() / seconds;
}

double ReaderRate(const std::string& bytes, const std::string& path) {
  SimulatedPorts ports;
  auto& device = ports.Add(3, Stream(bytes, true));
  TForm1 form(Application);
  form.Load();
  AnswerSaveDialog(path);
  QtButton(form.Button2)->click();
  form.Link.ClosePort();
  std::remove(path.c_str());
  return bytes.size() / Seconds(device.LastWriteDone() - CommandTime(device, "ML"));
}

void Throughput() {
  std::string bytes = sim::BinaryOfSize(20 * 1024 * 1024);
  TempDir out;
  double cat = CatRate(bytes, out / "cat.bin");
  double reader = ReaderRate(bytes, out / "bench.bin");
  Row("download 20 MB at pty speed / cat on the same pty",
      Format("%.1f", reader / 1e6) + Format(" vs %.1f MB/s", cat / 1e6), reader / cat, ">= 0.9", reader / cat >= 0.9);
}

void Cpu() {
  SimulatedPorts ports;
  ports.Add(3);
  TForm1 form(Application);
  form.Load();
  double cpu = ThreadCpuSeconds();
  auto start = Clock::now();
  QEventLoop loop;  // the message loop, as Application->Run runs it
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  double idle = (ThreadCpuSeconds() - cpu) / Seconds(Clock::now() - start) * 100;
  form.Link.ClosePort();
  Row("CPU while idle, receive poll running (% of a core)", Format("%.3f %%", idle), idle / 0.2, "<= 0.2 %",
      idle <= 0.2);

  SimulatedPorts paced_ports;
  auto& device = paced_ports.Add(3, Stream(sim::CsvOfSize(8725), false));  // five seconds of line
  TForm1 paced(Application);
  paced.Load();
  TempDir out;
  AnswerSaveDialog(out / "paced.csv");
  // From "ML" on: the dialog before it is not the download. Timers fire
  // inside the download's repaints, so this one notices "ML" within 100 ms.
  bool started = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (started || device.Commands().size() < 4) return;
    started = true;
    cpu = ThreadCpuSeconds();
    start = Clock::now();
  });
  sampler.start(5);
  QtButton(paced.Button2)->click();  // returns when the download is done
  double download = (ThreadCpuSeconds() - cpu) / Seconds(Clock::now() - start) * 100;
  paced.Link.ClosePort();
  Row("CPU during a download at the line rate (% of a core)", Format("%.3f %%", download), download / 1.0, "<= 1 %",
      download <= 1.0);

  // The floor under that figure: the idle rule's loop alone (a poll of an
  // idle line and a 1 ms sleep, a thousand times a second), nothing else.
  SimulatedPorts idle_ports;
  idle_ports.Silent(3);
  SerialLink link;
  link.OpenComPort(idle_ports.PathOf(3).c_str());
  cpu = ThreadCpuSeconds();
  start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(5)) {
    DWORD errors = 0;
    COMSTAT status{};
    ClearCommError(link.ComHandle, &errors, &status);
    Sleep(1);
  }
  double floor = (ThreadCpuSeconds() - cpu) / Seconds(Clock::now() - start) * 100;
  link.ClosePort();
  std::printf("%-52s %-24s\n", "  floor: 1000 idle polls/s with 1 ms sleeps, alone", Format("%.3f %%", floor).c_str());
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
  long reader = PeakKilobytes(Q7READER_PATH, ports.dir().path());
  long bare = PeakKilobytes(BARE_WINDOW_PATH, ports.dir().path());
  Row("peak memory of q7reader, connected / 40 MB",
      Format("%.1f MB", reader / 1024.0) + Format(" (bare Qt window %.1f MB)", bare / 1024.0), reader / 1024.0 / 40,
      "<= 1", reader / 1024.0 <= 40);
}

}  // namespace

// Usage: figures [startup|connect|throughput|cpu|memory]... (all by default)
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application->Initialize();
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
  if (wanted("throughput")) Throughput();
  if (wanted("cpu")) Cpu();
  if (wanted("memory")) Memory();
  return 0;
}
