// The download's figures for the whole reader process, measured from
// outside as a user's process monitor sees them: the real q7reader in a real
// X window (run under xvfb-run by scripts/bench.sh), driven with xdotool; the
// simulated instrument in this process, not the reader's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/ports.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Row(const char* figure, const std::string& measured, const char* goal, bool met) {
  std::printf("%-46s %-34s %-22s %s\n", figure, measured.c_str(), goal, met ? "met" : "MISSED");
  std::fflush(stdout);
}

// A floor measured in the same run, printed under the figure it is for.
void FloorRow(const char* floor, const std::string& measured) {
  std::printf("  %-44s %s\n", floor, measured.c_str());
  std::fflush(stdout);
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Runs a helper program (xdotool) by its arguments; its first output line.
std::string Run(const std::vector<std::string>& argv) {
  Child child(argv);
  std::string line = child.ReadLine();
  child.Wait();
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// CPU time of every thread of a process, and its wake-ups (context switches).
struct Usage {
  double cpu_seconds = 0;
  long long switches = 0;
};

// From the scheduler's own count (nanoseconds), summed over the threads:
// the clock ticks of /proc/PID/stat would be 0.1 % of a core apart over ten
// seconds, as coarse as the figures themselves.
Usage UsageOf(pid_t pid) {
  Usage usage;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) usage.cpu_seconds += static_cast<double>(on_cpu_ns) / 1e9;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        usage.switches += std::stoll(line.substr(line.find(':') + 1));
  }
  return usage;
}

struct Rate {
  double percent_of_a_core;
  double wakeups_per_second;
  // Under Wine, its server's share over the same time: it does the timers,
  // the queues and the pumps' work for the program. Negative elsewhere.
  double server_percent = -1;
};

// The Wine server of the prefix in WINEPREFIX, or 0 when there is none.
pid_t WineServerPid() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) return 0;
  std::string wanted = std::string("WINEPREFIX=") + prefix;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command.rfind("wineserver", 0) != 0) continue;  // wineserver64 too
    std::ifstream environ_file(entry.path() / "environ");
    for (std::string variable; std::getline(environ_file, variable, '\0');)
      if (variable == wanted) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

Rate Measure(pid_t pid, std::chrono::milliseconds length) {
  pid_t server = std::getenv("Q7_BENCH_WINE_EXE") != nullptr ? WineServerPid() : 0;
  Usage before = UsageOf(pid), server_before = server != 0 ? UsageOf(server) : Usage{};
  auto start = Clock::now();
  std::this_thread::sleep_for(length);
  Usage after = UsageOf(pid), server_after = server != 0 ? UsageOf(server) : Usage{};
  double seconds = Seconds(Clock::now() - start);
  Rate rate{(after.cpu_seconds - before.cpu_seconds) / seconds * 100,
            static_cast<double>(after.switches - before.switches) / seconds};
  if (server != 0) rate.server_percent = (server_after.cpu_seconds - server_before.cpu_seconds) / seconds * 100;
  return rate;
}

// "0.27 % of a core, 81 wake-ups/s", and Wine's server beside it.
std::string Describe(const Rate& rate) {
  char text[160];
  if (rate.server_percent < 0)
    std::snprintf(text, sizeof text, "%.2f %% of a core, %.0f wake-ups/s", rate.percent_of_a_core,
                  rate.wakeups_per_second);
  else
    std::snprintf(text, sizeof text, "%.2f %% of a core, %.0f wake-ups/s (+ %.2f %% wineserver)",
                  rate.percent_of_a_core, rate.wakeups_per_second, rate.server_percent);
  return text;
}

// The Windows program instead of the Linux one, under Wine, when
// Q7_BENCH_WINE_EXE names it (and WINEPREFIX its prefix): its COM ports are
// the prefix's links to the same simulated instruments.
const char* WineExe() { return std::getenv("Q7_BENCH_WINE_EXE"); }

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// The prefix's COM ports, linked to the simulated ones in `port_dir` for as
// long as this lives.
class WinePorts {
 public:
  explicit WinePorts(const std::string& port_dir) {
    if (WineExe() == nullptr) return;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return;
    std::string dosdevices = std::string(prefix) + "/dosdevices";
    for (int n = 1; n <= 255; ++n) {
      std::string link = dosdevices + "/com" + std::to_string(n);
      std::error_code ignored;
      std::filesystem::remove(link, ignored);
      // Every port leads into the simulated ones' folder: one not there (yet)
      // is a port that does not exist, as in the Windows tests.
      std::filesystem::create_symlink(port_dir + "/com" + std::to_string(n), link, ignored);
      links_.push_back(link);
    }
  }
  ~WinePorts() {
    std::error_code ignored;
    for (const std::string& link : links_) std::filesystem::remove(link, ignored);
  }
  WinePorts(const WinePorts&) = delete;
  WinePorts& operator=(const WinePorts&) = delete;

 private:
  std::vector<std::string> links_;
};

constexpr const char* kReaderTitle = "Duriraz Pro Q7/M Mux-test reader";
constexpr const char* kBareTitle = "q7 bench bare window";

std::vector<std::string> ReaderCommand() {
  if (const char* exe = WineExe()) return {"wine", exe};
  return {Q7READER_PATH};
}

std::vector<std::string> ReaderEnvironment(const std::string& port_dir) {
  if (WineExe() != nullptr) return {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;mountmgr.sys=d"};
  return {"Q7READER_PORT_DIR=" + port_dir, "QT_QPA_PLATFORM=xcb"};
}

// The real program on the given ports, in a real X window.
class Reader {
 public:
  explicit Reader(const std::string& port_dir)
      : ports_(port_dir), process_(ReaderCommand(), ReaderEnvironment(port_dir)) {
    window_ = Run({"xdotool", "search", "--sync", "--onlyvisible", "--limit", "1", "--name", kReaderTitle});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Reader() { process_.Signal(SIGTERM); }
  pid_t pid() const { return process_.pid(); }
  bool ok() const { return !window_.empty(); }

  // Connect, from the keyboard: with nothing found Exit has the focus, and
  // Connect is the one button before it.
  // Ready to press Connect: the window focused, and (Linux) the pointer on
  // Connect, where the form file places it.
  void PrepareConnect() {
    if (WineExe() != nullptr) {
      Run({"xdotool", "windowfocus", "--sync", window_});
    } else {
      Run({"xdotool", "mousemove", "--sync", "--window", window_, "72", "108"});
    }
  }
  // Connect pressed as a person does: a click on Linux; under Wine, whose
  // own frames take no synthetic clicks here, from the keyboard (with
  // nothing found Exit has the focus, and Connect is the button before it).
  void PressConnect() {
    if (WineExe() != nullptr)
      Run({"xdotool", "key", "shift+Tab", "Return"});
    else
      Run({"xdotool", "click", "1"});
  }

  // Save has the focus while connected: Enter opens the dialog, where the
  // name is typed and Enter saves.
  void Save(const std::string& path) {
    Run({"xdotool", "windowfocus", "--sync", window_});
    Run({"xdotool", "key", "Return"});
    std::string dialog = Run({"xdotool", "search", "--sync", "--limit", "1", "--name", "Save measurements."});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Run({"xdotool", "windowfocus", "--sync", dialog});
    Run({"xdotool", "key", "ctrl+a"});
    Run({"xdotool", "type", WineExe() != nullptr ? WindowsPath(path) : path});
    Run({"xdotool", "key", "Return"});
  }

 private:
  WinePorts ports_;
  Child process_;
  std::string window_;
};

sim::DeviceOptions Stream(std::string bytes, bool fast) {
  sim::DeviceOptions options;
  options.fast = fast;
  options.instrument.stream = std::move(bytes);
  options.instrument.stream_given = true;
  return options;
}

Clock::time_point CommandTime(const sim::PtyDevice& device, const std::string& command, std::size_t nth = 1) {
  std::size_t seen = 0;
  for (const sim::LogEntry& e : device.Log())
    if (e.command == command && ++seen == nth)
      return device.Started() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(e.seconds));
  return Clock::time_point{};
}

std::size_t Count(const sim::PtyDevice& device, const std::string& command) {
  std::vector<std::string> commands = device.Commands();
  return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

// Waits until the reader has closed a file in `dir`; when it did.
Clock::time_point WaitForClose(int inotify_fd) {
  char events[4096];
  for (;;) {
    ssize_t n = read(inotify_fd, events, sizeof events);
    Clock::time_point now = Clock::now();
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(events + at);
      if (event->mask & IN_CLOSE_WRITE) return now;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (n <= 0) return now;
  }
}

// From the start of a program to its window showing, as a person sees it
// appear (polled every few milliseconds).
bool WaitForWindow(const char* title, Clock::time_point start) {
  while (Run({"xdotool", "search", "--onlyvisible", "--limit", "1", "--name", title}).empty()) {
    if (Clock::now() - start > std::chrono::seconds(60)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

double SecondsToWindow(const std::vector<std::string>& command, const std::vector<std::string>& env,
                       const char* title) {
  Clock::time_point start = Clock::now();
  Child program(command, env);
  if (!WaitForWindow(title, start)) return 0;
  double seconds = Seconds(Clock::now() - start);
  program.Signal(SIGTERM);
  program.Wait();
  return seconds;
}

std::vector<std::string> BareWindowCommand() {
  const char* bare = std::getenv("Q7_BENCH_WINE_BARE");
  if (WineExe() != nullptr && bare != nullptr) return {"wine", bare};
  return {BARE_WINDOW_PATH};
}

// The reader idling polls its port every 50 ms (Timer1): a window of the
// same toolkit whose timer ticks as often, and does nothing else.
Rate IdleFloor() {
  std::vector<std::string> command = BareWindowCommand();
  command.push_back("50");
  Child program(command, ReaderEnvironment("/nonexistent"));
  if (!WaitForWindow(kBareTitle, Clock::now())) return {0, 0};
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Rate floor = Measure(program.pid(), std::chrono::seconds(10));
  program.Signal(SIGTERM);
  program.Wait();
  return floor;
}

// The gathering of a download at the line rate wakes the reader every
// 16 ms: a process that does nothing but sleep 16 ms at a time, measured
// as the reader is (this program, started with --sleeper).
Rate SleeperFloor() {
  Child sleeper({"/proc/self/exe", "--sleeper"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Rate floor = Measure(sleeper.pid(), std::chrono::seconds(10));
  sleeper.Signal(SIGTERM);
  sleeper.Wait();
  return floor;
}

void LineRateAndIdle() {
  Rate floor = IdleFloor();
  Rate sleeper = SleeperFloor();
  SimulatedPorts ports;
  auto& device = ports.Add(3, Stream(sim::CsvOfSize(100000), false));  // a minute at the line rate
  Reader reader(ports.dir().path());
  if (!reader.ok()) return Row("CPU at the line rate", "no window", "", false);
  Rate idle = Measure(reader.pid(), std::chrono::seconds(10));
  Row("CPU idle, connected (whole process)", Describe(idle), "<= 0.2 %", idle.percent_of_a_core <= 0.2);
  FloorRow("floor: a bare window ticking every 50 ms", Describe(floor));
  TempDir out;
  reader.Save(out / "paced.csv");
  while (Count(device, "ML") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Rate paced = Measure(reader.pid(), std::chrono::seconds(20));
  // Each Wine call into its server is a wake-up of its own: the Windows
  // program's goal is wider.
  bool wine = WineExe() != nullptr;
  Row("CPU at the line rate (whole process)", Describe(paced), wine ? "<= 1 %" : "<= 0.35 % (stretch 0.25)",
      paced.percent_of_a_core <= (wine ? 1.0 : 0.35));
  FloorRow("floor: a process sleeping 16 ms at a time", Describe(sleeper));
}

// From the last byte the instrument sent to the file's close (and "Done."
// with it), over streams of several sizes: at the line rate, and as fast as
// the pty takes them from 3 KB to 3 MB.
void SilenceToDone() {
  struct Case {
    std::size_t bytes;
    bool fast;
  };
  const Case cases[] = {{3000, false}, {3000, false}, {3000, true}, {300000, true}, {3000000, true}};
  std::vector<double> gaps;
  for (const Case& c : cases) {
    SimulatedPorts ports;
    auto& device = ports.Add(3, Stream(sim::CsvOfSize(c.bytes), c.fast));
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Row("last byte to \"Done.\"", "no window", "", false);
    TempDir out;
    int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, out.path().c_str(), IN_CLOSE_WRITE);
    reader.Save(out / "done.csv");
    // The file is closed, and "Done." shown, in one step.
    Clock::time_point closed = WaitForClose(watch);
    close(watch);
    gaps.push_back(Seconds(closed - device.LastWriteDone()));
  }
  std::sort(gaps.begin(), gaps.end());
  Row("last byte to \"Done.\" (3 KB to 3 MB, 5 runs)", Format("%.3f to %.3f s", gaps.front(), gaps.back()),
      "1.00 to 1.02 s", gaps.front() >= 1.0 && gaps.back() <= 1.02);
}

// Bytes per second from "ML" to the last byte taken, for the reader and for
// cat from the same kind of pty into a file on the same file system.
double CatRate(const std::string& bytes, const std::string& path) {
  sim::PtyDevice device(Stream(bytes, true));
  int fd = open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
  posix_spawn_file_actions_destroy(&actions);
  if (write(fd, "ML", 2) != 2) return 0;
  while (Count(device, "ML") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (device.BytesSent() < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  device.WaitUntilIdle(std::chrono::seconds(120));
  double seconds = Seconds(device.LastWriteDone() - CommandTime(device, "ML"));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(fd);
  std::remove(path.c_str());
  return static_cast<double>(bytes.size()) / seconds;
}

void Throughput() {
  constexpr int kPairs = 9;  // a pair alone moves by 15 % from run to run
  std::string bytes = sim::BinaryOfSize(std::size_t{100} * 1000 * 1000);
  SimulatedPorts ports;
  auto& device = ports.Add(3, Stream(bytes, true));
  Reader reader(ports.dir().path());
  if (!reader.ok()) return Row("throughput", "no window", "", false);
  TempDir out;
  std::vector<double> ratios, reader_rates, cat_rates;
  for (int pair = 1; pair <= kPairs; ++pair) {
    std::string name = out / ("download" + std::to_string(pair) + ".bin");
    int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, out.path().c_str(), IN_CLOSE_WRITE);
    reader.Save(name);
    WaitForClose(watch);
    close(watch);
    double reader_rate =
        static_cast<double>(bytes.size()) / Seconds(device.LastWriteDone() - CommandTime(device, "ML", pair));
    bool whole = std::filesystem::file_size(name) == bytes.size();
    std::filesystem::remove(name);
    double cat_rate = CatRate(bytes, out / "cat.bin");
    reader_rates.push_back(reader_rate / 1e6);
    cat_rates.push_back(cat_rate / 1e6);
    ratios.push_back(whole ? reader_rate / cat_rate : 0);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(reader_rates.begin(), reader_rates.end());
  std::sort(cat_rates.begin(), cat_rates.end());
  double median = ratios[kPairs / 2];
  Row("100 MB at pty speed / cat, median of 9 pairs",
      Format("%.2f (reader %.0f, cat %.0f MB/s)", median, reader_rates[kPairs / 2], cat_rates[kPairs / 2]), ">= 0.97",
      median >= 0.97);
}

// The closing second of silence: the reader waits for a byte that does not
// come. Its wake-ups then, against a second of it idling connected.
void SilenceWakeUps() {
  SimulatedPorts ports;
  auto& device = ports.Add(3, Stream(sim::CsvOfSize(2000), false));
  Reader reader(ports.dir().path());
  if (!reader.ok()) return Row("wake-ups in the closing second", "no window", "", false);
  Rate idle = Measure(reader.pid(), std::chrono::seconds(5));
  TempDir out;
  reader.Save(out / "silence.csv");
  while (device.BytesSent() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Rate silence = Measure(reader.pid(), std::chrono::milliseconds(800));
  double ratio = idle.wakeups_per_second > 0 ? silence.wakeups_per_second / idle.wakeups_per_second : 0;
  Row("wake-ups in the closing second / idle",
      Format("%.0f/s against %.0f/s, ratio %.2f", silence.wakeups_per_second, idle.wakeups_per_second, ratio), "<= 1",
      ratio <= 1.0);
}

// Connect with the window showing, nothing to find but a silent device on
// COM255: from the click to its probe the scan sets "Testing COMn" and pumps
// for 254 ports; its one pause is the 200 ms after the first bank (ports
// that do not exist cost no wait).
void ConnectScan() {
  std::vector<double> ratios;
  for (int run = 0; run < 3; ++run) {
    SimulatedPorts ports;
    auto& last = ports.Silent(255);
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Row("Connect click to the probe of COM255", "no window", "", false);
    while (Count(last, "\r") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the start-up's scan is over
    reader.PrepareConnect();
    Clock::time_point click = Clock::now();
    reader.PressConnect();
    while (Count(last, "\r") < 2 && Clock::now() - click < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Count(last, "\r") < 2) return Row("Connect click to the probe of COM255", "no second scan", "", false);
    ratios.push_back(Seconds(CommandTime(last, "\r", 2) - click) / 0.200);
  }
  std::sort(ratios.begin(), ratios.end());
  // Each repaint costs more under Wine: its goal is wider.
  bool wine = WineExe() != nullptr;
  Row("Connect click to the probe of COM255 / 200 ms",
      Format("ratio %.2f (median of 3, worst %.2f)", ratios[1], ratios[2]), wine ? "<= 1.25" : "<= 1.10",
      ratios[1] <= (wine ? 1.25 : 1.10));
}

// Start-up with nothing attached: the program's own work is its 700 ms of
// sleeps by design (200 ms after each bank of ports, 300 ms at the end);
// the floor is a bare window of the same toolkit started the same way, plus
// those sleeps. Pairs alternate, after one start of each that warms caches.
void StartUp() {
  SimulatedPorts ports;
  WinePorts links(ports.dir().path());
  std::vector<std::string> reader_env = ReaderEnvironment(ports.dir().path());
  SecondsToWindow(BareWindowCommand(), reader_env, kBareTitle);
  SecondsToWindow(ReaderCommand(), reader_env, kReaderTitle);
  std::vector<double> readers, bares, ratios;
  for (int pair = 0; pair < 3; ++pair) {
    double bare = SecondsToWindow(BareWindowCommand(), reader_env, kBareTitle);
    double reader = SecondsToWindow(ReaderCommand(), reader_env, kReaderTitle);
    if (bare == 0 || reader == 0) return Row("start-up, nothing attached", "no window", "", false);
    bares.push_back(bare);
    readers.push_back(reader);
    ratios.push_back(reader / (bare + 0.700));
  }
  std::sort(readers.begin(), readers.end());
  std::sort(bares.begin(), bares.end());
  std::sort(ratios.begin(), ratios.end());
  // Under Wine each of the 255 opens of the scan and each window made is a
  // round trip to its server, as in the Connect scan: the goal is wider.
  bool wine = WineExe() != nullptr;
  Row("start-up, nothing attached / bare window + 700 ms",
      Format("%.0f ms against %.0f + 700 ms, ratio %.2f", readers[1] * 1000, bares[1] * 1000, ratios[1]),
      wine ? "<= 1.10" : "<= 1.05", ratios[1] <= (wine ? 1.10 : 1.05));
}

// Connect pressed with COM3 behind two silent ports: the design's waits are
// 500 ms for each silent port, and nothing else should add to them.
void ConnectBehindSilentPorts() {
  std::vector<double> ratios;
  for (int run = 0; run < 3; ++run) {
    SimulatedPorts ports;
    Reader reader(ports.dir().path());  // nothing there yet
    if (!reader.ok()) return Row("connect, COM3 behind two silent ports", "no window", "", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the start-up's scan is over
    ports.Silent(1);
    ports.Silent(2);
    auto& instrument = ports.Add(3);
    reader.PrepareConnect();
    Clock::time_point click = Clock::now();
    reader.PressConnect();
    while (Count(instrument, "MN") < 1 && Clock::now() - click < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Count(instrument, "MN") < 1) return Row("connect, COM3 behind two silent ports", "no \"MN\"", "", false);
    ratios.push_back(Seconds(CommandTime(instrument, "MN") - click) / 1.000);
  }
  std::sort(ratios.begin(), ratios.end());
  Row("connect, COM3 behind two silent ports / 1000 ms",
      Format("ratio %.2f (median of 3, worst %.2f)", ratios[1], ratios[2]), "<= 1.05", ratios[1] <= 1.05);
}

}  // namespace

// Usage: process_figures [startup|connect|cpu|done|throughput|scan|silence]...
// (all by default). With Q7_BENCH_WINE_EXE set, the Windows program under
// Wine, and Q7_BENCH_WINE_BARE its bare window. `process_figures --sleeper`
// is the floor that the cpu figures start.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--sleeper") == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  std::printf("%-46s %-34s %-22s\n", "figure", "measured", "goal");
  if (wanted("startup")) StartUp();
  if (wanted("connect")) ConnectBehindSilentPorts();
  if (wanted("cpu")) LineRateAndIdle();
  if (wanted("done")) SilenceToDone();
  if (wanted("throughput")) Throughput();
  if (wanted("scan")) ConnectScan();
  if (wanted("silence")) SilenceWakeUps();
  return 0;
}
