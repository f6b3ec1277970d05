// The download's figures for the whole reader process, measured from
// outside as a user's process monitor sees them: the real q7reader in a real
// X window (run under xvfb-run by scripts/bench.sh), driven with xdotool; the
// simulated instrument in this process, not the reader's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/ports.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void PrintRow(const std::string& figure, const std::string& measured, const std::string& goal, const char* status) {
  std::printf("%-50s %-40s %-24s %s\n", figure.c_str(), measured.c_str(), goal.c_str(), status);
  std::fflush(stdout);
}

void Row(const std::string& figure, const std::string& measured, const std::string& goal, bool met) {
  PrintRow(figure, measured, goal, met ? "met" : "MISSED");
}

// A figure shown for what it tells, with no goal of its own here.
void ShownRow(const std::string& figure, const std::string& measured, const std::string& note) {
  PrintRow(figure, measured, note, "-");
}

// A floor measured in the same run, printed under the figure it is for.
void FloorRow(const std::string& floor, const std::string& measured) {
  std::printf("  %-48s %s\n", floor.c_str(), measured.c_str());
  std::fflush(stdout);
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// A figure measured several times: its median and its range.
struct Spread {
  double median = 0, low = 0, high = 0;
  std::size_t runs = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  spread.runs = n;
  spread.low = values.front();
  spread.high = values.back();
  spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return spread;
}

// "1.04 (1.02 to 1.07, 7 runs)", each number printed by `number`.
std::string Ranged(const Spread& spread, const char* number, double scale = 1) {
  std::string format = std::string(number) + " (" + number + " to " + number + ", %zu runs)";
  char text[160];
  std::snprintf(text, sizeof text, format.c_str(), spread.median * scale, spread.low * scale, spread.high * scale,
                spread.runs);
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

// CPU time from the process's own CPU clock: the scheduler's count in
// nanoseconds for the whole process, the threads that have ended included
// (a summing of /proc/PID/task would lose the download's sync threads; the
// clock ticks of /proc/PID/stat are 0.1 % of a core apart over ten
// seconds, as coarse as the figures themselves). Wake-ups are those of the
// threads still there.
Usage UsageOf(pid_t pid) {
  Usage usage;
  clockid_t clock;
  timespec on_cpu{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &on_cpu) == 0)
    usage.cpu_seconds = static_cast<double>(on_cpu.tv_sec) + static_cast<double>(on_cpu.tv_nsec) / 1e9;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        usage.switches += std::stoll(line.substr(line.find(':') + 1));
  }
  return usage;
}

// The core that a CPU figure and its floors share: the last this bench may
// use. What a wake-up costs depends on the core it lands on and on moves
// between cores; on one core together, the figure and its floors pay
// alike, and their ratio is the program's own. -1 with a single core.
int SharedCore() {
  // Taken once: this process then leaves it.
  static const int core = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return -1;
    for (int last = CPU_SETSIZE - 1; last >= 0; --last)
      if (CPU_ISSET(last, &allowed)) return last;
    return -1;
  }();
  return core;
}

// This process (the simulated instruments, the watchers) and what it starts
// off the shared core, so that only what is measured runs there.
void LeaveTheSharedCore() {
  int shared = SharedCore();
  if (shared < 0) return;
  cpu_set_t rest;
  CPU_ZERO(&rest);
  if (sched_getaffinity(0, sizeof rest, &rest) != 0) return;
  CPU_CLR(shared, &rest);
  sched_setaffinity(0, sizeof rest, &rest);
}

// Every thread of `pid` on `core`; threads started later inherit it.
void PinToCore(pid_t pid, int core) {
  if (core < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename())), sizeof one, &one);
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

// Each process's rate over one and the same time; under Wine, the server's
// share goes with the first (run no other Wine program meanwhile).
std::vector<Rate> MeasureAll(const std::vector<pid_t>& pids, std::chrono::milliseconds length) {
  pid_t server = std::getenv("Q7_BENCH_WINE_EXE") != nullptr ? WineServerPid() : 0;
  std::vector<Usage> before;
  before.reserve(pids.size());
  for (pid_t pid : pids) before.push_back(UsageOf(pid));
  Usage server_before = server != 0 ? UsageOf(server) : Usage{};
  auto start = Clock::now();
  std::this_thread::sleep_for(length);
  std::vector<Usage> after;
  after.reserve(pids.size());
  for (pid_t pid : pids) after.push_back(UsageOf(pid));
  Usage server_after = server != 0 ? UsageOf(server) : Usage{};
  double seconds = Seconds(Clock::now() - start);
  std::vector<Rate> rates;
  for (std::size_t i = 0; i < pids.size(); ++i)
    rates.push_back({(after[i].cpu_seconds - before[i].cpu_seconds) / seconds * 100,
                     static_cast<double>(after[i].switches - before[i].switches) / seconds});
  if (server != 0 && !rates.empty())
    rates[0].server_percent = (server_after.cpu_seconds - server_before.cpu_seconds) / seconds * 100;
  return rates;
}

Rate Measure(pid_t pid, std::chrono::milliseconds length) { return MeasureAll({pid}, length)[0]; }

// Several samples of one process (or of several over the same times).
struct Rates {
  std::vector<double> percent, wakeups, server;
  void Add(const Rate& rate) {
    percent.push_back(rate.percent_of_a_core);
    wakeups.push_back(rate.wakeups_per_second);
    if (rate.server_percent >= 0) server.push_back(rate.server_percent);
  }
};

// "0.27 % of a core (0.25 to 0.31, 5 runs), 81 wake-ups/s", and Wine's
// server beside it.
std::string Describe(const Rates& rates) {
  std::string text = Ranged(SpreadOf(rates.percent), "%.2f");
  text.insert(text.find(' '), " %");
  text += Format(", %.0f wake-ups/s", SpreadOf(rates.wakeups).median);
  if (!rates.server.empty()) text += Format(" (+ %.2f %% wineserver)", SpreadOf(rates.server).median);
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

// The X display seen from outside, as a person sees it. A window that has
// not painted yet shows the black root of the server beneath it (the
// toolkits' windows have no background of the server's own), so the first
// pixel of another colour is its first paint.
class XScreen {
 public:
  XScreen() : display_(OpenDisplay()) {
    // A window that goes while it is looked at is an error of the server's:
    // the look just finds nothing.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~XScreen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  bool ok() const { return display_ != nullptr; }

  struct Shown {
    Clock::time_point mapped{}, painted{};
  };

  // Since this was made: when a top-level window named `title` maps, and when its
  // first paint shows. False when none did before the deadline.
  bool WaitForFirstPaint(const char* title, Clock::time_point deadline, Shown* shown) {
    std::vector<std::pair<Window, Clock::time_point>> mapped;
    Window found = 0;
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify) mapped.emplace_back(event.xmap.window, Clock::now());
      }
      if (found == 0) {
        for (const auto& [window, at] : mapped)
          if (TitleOf(window).find(title) != std::string::npos) {
            found = window;
            shown->mapped = at;
          }
      }
      if (found != 0 && Painted(found)) {
        shown->painted = Clock::now();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(found != 0 ? 200 : 500));
    }
    return false;
  }

  // The pixels of a window's patch, read from the screen; empty when the
  // window is gone or the patch is outside it.
  std::vector<unsigned long> Patch(Window window, int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) return pixels;
    if (x < 0) x += attributes.width;
    if (y < 0) y += attributes.height;
    if (x < 0 || y < 0 || x + width > attributes.width || y + height > attributes.height) return pixels;
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return pixels;
  }

 private:
  std::string TitleOf(Window window) {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
      Atom name = XInternAtom(display_, property, False), type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window, name, 0, 256, False, AnyPropertyType, &type, &format, &items, &left,
                             &data) == Success &&
          data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), items);
        XFree(data);
        if (!title.empty()) return title;
      }
    }
    return {};
  }

  // A patch in the middle of the window: every toolkit paints its
  // background there first.
  bool Painted(Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
    std::vector<unsigned long> pixels = Patch(window, attributes.width / 2 - 8, attributes.height / 2 - 8, 16, 16);
    return std::any_of(pixels.begin(), pixels.end(), [](unsigned long pixel) { return (pixel & 0xffffff) != 0; });
  }

  // Once in a full run the server refused a connection for a moment: a
  // few more tries before the figure is given up.
  static Display* OpenDisplay() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (Display* display = XOpenDisplay(nullptr)) return display;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }

  Display* display_;
};

// Records when a window's patch changes, looked at every millisecond on a
// thread (and an X connection) of its own: the status line's texts as they
// are painted.
class PatchRecorder {
 public:
  PatchRecorder(Window window, int x, int y, int width, int height)
      : thread_([this, window, x, y, width, height] { Record(window, x, y, width, height); }) {}
  ~PatchRecorder() {
    stop_ = true;
    thread_.join();
  }
  PatchRecorder(const PatchRecorder&) = delete;
  PatchRecorder& operator=(const PatchRecorder&) = delete;

  // The first change at or after `after`; a zero time point when none came.
  Clock::time_point FirstChangeAfter(Clock::time_point after) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Clock::time_point change : changes_)
      if (change >= after) return change;
    return {};
  }

 private:
  void Record(Window window, int x, int y, int width, int height) {
    XScreen screen;
    std::vector<unsigned long> last = screen.Patch(window, x, y, width, height);
    while (!stop_) {
      std::vector<unsigned long> now = screen.Patch(window, x, y, width, height);
      Clock::time_point at = Clock::now();
      if (!now.empty() && now != last) {
        std::lock_guard<std::mutex> lock(mutex_);
        changes_.push_back(at);
        last = std::move(now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> changes_;
  std::thread thread_;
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

std::vector<std::string> BareWindowCommand(std::vector<std::string> arguments = {}) {
  const char* bare = std::getenv("Q7_BENCH_WINE_BARE");
  std::vector<std::string> command{BARE_WINDOW_PATH};
  if (WineExe() != nullptr && bare != nullptr) command = {"wine", bare};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// The real program on the given ports, in a real X window (or, given its
// command and title, a floor's window driven the same way).
class Reader {
 public:
  explicit Reader(const std::string& port_dir, const std::vector<std::string>& command = ReaderCommand(),
                  const char* title = kReaderTitle)
      : ports_(port_dir), process_(command, ReaderEnvironment(port_dir)) {
    Run({"xdotool", "search", "--sync", "--onlyvisible", "--limit", "1", "--name", title});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Wine may make a window's X window anew once it is shown: the one
    // found first need not be the one that stays.
    window_ = Run({"xdotool", "search", "--sync", "--onlyvisible", "--limit", "1", "--name", title});
  }
  ~Reader() { process_.Signal(SIGTERM); }
  pid_t pid() const { return process_.pid(); }
  bool ok() const { return !window_.empty(); }
  Window window() const { return static_cast<Window>(std::stoul(window_)); }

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
    OpenSaveDialog();
    Run({"xdotool", "key", "ctrl+a"});
    Run({"xdotool", "type", WineExe() != nullptr ? WindowsPath(path) : path});
    Run({"xdotool", "key", "Return"});
  }

  // The save dialog opened and cancelled.
  void OpenAndCancelSaveDialog() {
    OpenSaveDialog();
    Run({"xdotool", "key", "Escape"});
  }

 private:
  // Enter on Save, and the dialog focused once it shows.
  void OpenSaveDialog() {
    Run({"xdotool", "windowfocus", "--sync", window_});
    Run({"xdotool", "key", "Return"});
    std::string dialog = Run({"xdotool", "search", "--sync", "--limit", "1", "--name", "Save measurements."});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Run({"xdotool", "windowfocus", "--sync", dialog});
  }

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

struct StartTimes {
  double mapped = 0, painted = 0;  // seconds from the start; 0: never shown
};

// A program started and timed to its window's map and first paint; then
// ended, and gone from the screen, before the next start.
StartTimes TimeToFirstPaint(const std::vector<std::string>& command, const std::vector<std::string>& env,
                            const char* title) {
  XScreen screen;
  Clock::time_point start = Clock::now();
  Child program(command, env);
  XScreen::Shown shown;
  bool ok = screen.ok() && screen.WaitForFirstPaint(title, start + std::chrono::seconds(60), &shown);
  program.Signal(SIGTERM);
  program.Wait();
  if (!ok) return {};
  return {Seconds(shown.mapped - start), Seconds(shown.painted - start)};
}

// Under Wine each call into its server is a round trip of its own, where
// Linux makes a system call: the Windows program's goals are wider where
// its floor cannot carry that (the CPU goals are ratios to floors of its own
// toolkit, and the same on both).
bool Wine() { return WineExe() != nullptr; }

// Start-up with nothing attached, to the first paint of the window: the
// program's work by design is its scan of every port (an open and a pump
// each) and 700 ms of sleeps (200 ms after each bank of ports, 300 ms at
// the end). The floor is a bare window of the same toolkit that does just
// that before it shows, started the same way. Pairs alternate, after one
// start of each that warms caches.
void StartUp() {
  constexpr int kPairs = 7;
  SimulatedPorts ports;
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
      if (++again > 2) return Row("start-up to the first paint", "no window, three times", "", false);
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
  Row("start-up to the first paint / its floor", "ratio " + Ranged(ratio, "%.2f"), Format("<= %.2f", goal),
      ratio.median <= goal);
  FloorRow("the reader: first paint, ms",
           Ranged(SpreadOf(readers), "%.0f", 1000) + Format(", mapped at %.0f", SpreadOf(mapped).median * 1000));
  if (again > 0) FloorRow("pairs started again (a start showed no paint)", Format("%.0f", again));
  FloorRow("floor: a bare window that scans first, ms",
           Ranged(SpreadOf(floors), "%.0f", 1000) + Format(", mapped at %.0f", SpreadOf(floor_mapped).median * 1000));
}

// Connect (or the floor's trigger) pressed with a silent device on COMn
// and nothing else: seconds from the press to the probe of COMn.
double SecondsToTheProbeOf(int com, const std::vector<std::string>& command, const char* title) {
  SimulatedPorts ports;
  auto& last = ports.Silent(com);
  Reader window(ports.dir().path(), command, title);
  if (!window.ok()) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // a start-up's scan is over
  std::size_t probes = Count(last, "\r");
  window.PrepareConnect();
  Clock::time_point press = Clock::now();
  window.PressConnect();
  while (Count(last, "\r") <= probes && Clock::now() - press < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (Count(last, "\r") <= probes) return 0;
  return Seconds(CommandTime(last, "\r", probes + 1) - press);
}

std::vector<std::string> FloorPressedCommand() {
  return BareWindowCommand({Wine() ? "--scan-on-return" : "--scan-on-click"});
}

// Connect pressed with COM3 behind two silent ports: the design's waits are
// 500 ms for each silent port, and nothing else should add to them. The
// floor is those 1000 ms plus what the platform takes to hand a press to a
// window: a bare window of the same toolkit, pressed the same way, probing
// a silent COM1 at once.
void ConnectBehindSilentPorts() {
  std::vector<double> ratios, readers, presses;
  for (int run = 0; run < 5; ++run) {
    double press = SecondsToTheProbeOf(1, FloorPressedCommand(), kBareTitle);
    SimulatedPorts ports;
    Reader reader(ports.dir().path());  // nothing there yet
    if (!reader.ok() || press == 0) return Row("connect, COM3 behind two silent ports", "no window", "", false);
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
    double seconds = Seconds(CommandTime(instrument, "MN") - click);
    readers.push_back(seconds);
    presses.push_back(press);
    ratios.push_back(seconds / (1.000 + press));
  }
  Spread ratio = SpreadOf(ratios);
  Row("connect, COM3 behind two silent ports / floor", "ratio " + Ranged(ratio, "%.2f"), "<= 1.05",
      ratio.median <= 1.05);
  FloorRow("the reader, press to \"MN\", ms", Ranged(SpreadOf(readers), "%.0f", 1000));
  FloorRow("floor: 1000 ms + a bare window's press, ms", Ranged(SpreadOf(presses), "%.1f", 1000));
}

// Connect's scan with the window showing: it sets "Testing COMn" and pumps
// for each of 254 ports, and its one pause is the 200 ms after the first
// bank (ports that do not exist cost no wait). The floor is a bare window
// of the same toolkit that, pressed the same way, opens the same ports and
// pumps after each, pauses as long and then probes COM255: what the
// platform charges for the opens and the pumps is in both.
void ConnectScan() {
  std::vector<double> ratios, readers, floors;
  for (int pair = 0; pair < 5; ++pair) {
    double floor = SecondsToTheProbeOf(255, FloorPressedCommand(), kBareTitle);
    double reader = SecondsToTheProbeOf(255, ReaderCommand(), kReaderTitle);
    if (floor == 0 || reader == 0) return Row("Connect press to the probe of COM255", "no probe", "", false);
    floors.push_back(floor);
    readers.push_back(reader);
    ratios.push_back(reader / floor);
  }
  Spread ratio = SpreadOf(ratios);
  double goal = Wine() ? 1.10 : 1.05;
  Row("Connect press to the probe of COM255 / floor", "ratio " + Ranged(ratio, "%.2f"), Format("<= %.2f", goal),
      ratio.median <= goal);
  FloorRow("the reader, ms", Ranged(SpreadOf(readers), "%.0f", 1000) +
                                 Format(", %.2f x the 200 ms pause", SpreadOf(readers).median / 0.200));
  FloorRow("floor: a bare window's scan, ms", Ranged(SpreadOf(floors), "%.0f", 1000));
}

// A bare window of the reader's toolkit, started and painted; none when it
// showed nothing within a minute.
std::unique_ptr<Child> ShownBareWindow(const std::vector<std::string>& arguments) {
  XScreen screen;
  auto program = std::make_unique<Child>(BareWindowCommand(arguments), ReaderEnvironment("/nonexistent"));
  XScreen::Shown shown;
  if (!screen.WaitForFirstPaint(kBareTitle, Clock::now() + std::chrono::seconds(60), &shown)) return nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return program;
}

// Samples of a bare window of the reader's toolkit ticking every `tick_ms`,
// with no other program of Wine's running.
Rates TickingWindow(int tick_ms, int samples, std::chrono::milliseconds length) {
  Rates rates;
  std::unique_ptr<Child> program = ShownBareWindow({std::to_string(tick_ms)});
  if (!program) return rates;
  PinToCore(program->pid(), SharedCore());
  for (int i = 0; i < samples; ++i) rates.Add(Measure(program->pid(), length));
  program->Signal(SIGTERM);
  program->Wait();
  return rates;
}

// Samples of the Win32 sleeper under Wine (bare_window.exe --sleeper),
// with no other program of Wine's running.
Rates WineSleeper(int samples, std::chrono::milliseconds length) {
  Rates rates;
  Child program(BareWindowCommand({"--sleeper"}), ReaderEnvironment("/nonexistent"));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // Wine's own start is over
  PinToCore(program.pid(), SharedCore());
  for (int i = 0; i < samples; ++i) rates.Add(Measure(program.pid(), length));
  program.Signal(SIGTERM);
  program.Wait();
  return rates;
}

// CPU connected and idle, and during a download at the line rate, as a
// process monitor sees it: 5 samples each, beside floors sampled in the
// same run.
//  - Idle, the reader polls its port every 50 ms: the floor is a bare
//    window of the same toolkit whose timer ticks as often.
//  - At the line rate the download wakes every 16 ms to gather what came:
//    the floors are a process that only sleeps 16 ms at a time (under Wine
//    a Win32 one, with the download's 1 ms timer period), and, on Linux,
//    the reader's own
//    loop with no window (bench/download_loop) downloading the same stream
//    from a port of its own at the same time.
// The goals are ratios to those floors, as the machine's own cost of a
// wake-up moves from day to day: on the day they were set as percentages,
// the floors were 0.15 % (the ticking window) and 0.16 % (the sleeper),
// and the goals 0.2 % idle and 0.30 % at the line rate (stretch 0.25 %).
// Samples of the reader and of the floors running beside it, over the same
// seconds, and each sample's ratio to the first floor where there is one.
struct SideBySide {
  Rates figure;
  std::vector<Rates> floors;
  std::vector<double> ratios;
  bool all_ran = true;  // none of them ended meanwhile (an ended one costs nothing)
};

// Still running: neither gone nor ended and waiting to be reaped.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z' &&
         line[name_end + 2] != 'X';
}

SideBySide SampleSideBySide(pid_t reader, const std::vector<pid_t>& floors, int samples,
                            std::chrono::milliseconds length) {
  SideBySide taken;
  taken.floors.resize(floors.size());
  std::vector<pid_t> pids{reader};
  pids.insert(pids.end(), floors.begin(), floors.end());
  for (pid_t pid : pids) PinToCore(pid, SharedCore());
  for (int i = 0; i < samples; ++i) {
    std::vector<Rate> rates = MeasureAll(pids, length);
    taken.figure.Add(rates[0]);
    for (std::size_t j = 0; j < floors.size(); ++j) taken.floors[j].Add(rates[j + 1]);
    if (!floors.empty()) taken.ratios.push_back(rates[0].percent_of_a_core / rates[1].percent_of_a_core);
  }
  for (pid_t pid : pids) taken.all_ran = taken.all_ran && Running(pid);
  return taken;
}

// One CPU figure against its floor: "ratio 1.24 (1.10 to 1.31, 5 runs)"
// where each sample had its floor beside it, the ratio of the medians
// where the floor ran after (and then `ratios` is empty). A goal of 0 is
// none: the figure is shown beside `goal_text`.
void CpuRow(const char* figure, const SideBySide& taken, const Rates& floor, const char* floor_name, double goal,
            const std::string& goal_text) {
  if (!taken.all_ran) return Row(figure, "a process ended while it was sampled", goal_text, false);
  std::vector<double> ratios = taken.ratios;
  bool medians = ratios.empty();
  if (medians) ratios = {SpreadOf(taken.figure.percent).median / SpreadOf(floor.percent).median};
  double ratio = SpreadOf(ratios).median;
  std::string measured = medians ? Format("ratio %.2f (medians)", ratio) : "ratio " + Ranged(SpreadOf(ratios), "%.2f");
  if (goal > 0) {
    Row(figure, measured, goal_text, ratio <= goal);
  } else {
    ShownRow(figure, measured, goal_text);
  }
  FloorRow("the reader", Describe(taken.figure));
  FloorRow(floor_name, Describe(floor));
}

void LineRateAndIdle() {
  constexpr int kSamples = 5;
  constexpr double kIdleGoal = 1.33, kLineGoal = 1.9, kLineStretch = 1.56;
  SimulatedPorts ports;
  std::string paced = sim::CsvOfSize(160000);  // a minute and a half at the line rate
  auto& device = ports.Add(3, Stream(paced, false));
  ports.Add(4, Stream(paced, false));
  TempDir out;
  // On Linux the floors run beside the reader and are sampled over the same
  // seconds: each sample gives a ratio, and the figure is their median.
  // Wine's floors are Wine programs too, which would share the server's
  // figure: they run once the reader has gone.
  SideBySide idle, line;
  {
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Row("CPU at the line rate", "no window", "", false);
    {
      std::unique_ptr<Child> ticking = Wine() ? nullptr : ShownBareWindow({"50"});
      if (!Wine() && !ticking) return Row("CPU idle", "no floor window", "", false);
      idle = SampleSideBySide(reader.pid(), ticking ? std::vector<pid_t>{ticking->pid()} : std::vector<pid_t>{},
                              kSamples, std::chrono::seconds(4));
      if (ticking) ticking->Signal(SIGTERM);
    }
    reader.Save(out / "paced.csv");
    while (Count(device, "ML") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::unique_ptr<Child> sleeper, headless;
    if (!Wine()) {
      sleeper = std::make_unique<Child>(std::vector<std::string>{"/proc/self/exe", "--sleeper"});
      headless =
          std::make_unique<Child>(std::vector<std::string>{DOWNLOAD_LOOP_PATH, ports.PathOf(4), out / "loop.csv"});
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Samples of 10 s: the wake-ups of the processes sharing the core drift
    // against one another over seconds, and a shorter sample's ratio moved
    // with where in that drift it fell.
    line = SampleSideBySide(reader.pid(),
                            sleeper ? std::vector<pid_t>{sleeper->pid(), headless->pid()} : std::vector<pid_t>{},
                            kSamples, std::chrono::seconds(10));
    if (sleeper) sleeper->Signal(SIGTERM);
  }
  Rates idle_floor = Wine() ? TickingWindow(50, kSamples, std::chrono::seconds(4)) : idle.floors[0];
  Rates line_floor = Wine() ? WineSleeper(kSamples, std::chrono::seconds(4)) : line.floors[0];
  if (idle_floor.percent.empty() || line_floor.percent.empty()) return Row("CPU floors", "no window", "", false);
  CpuRow("CPU idle, connected (whole process) / floor", idle, idle_floor, "floor: a bare window ticking every 50 ms",
         kIdleGoal, Format("<= %.2f", kIdleGoal));
  // The line rate's goal is the Linux reader's; under Wine the figure is
  // shown, with every server round trip a wake-up of its own in it.
  CpuRow("CPU at the line rate (whole process) / floor", line, line_floor,
         Wine() ? "floor: a Win32 process sleeping 16 ms at a time" : "floor: a process sleeping 16 ms at a time",
         Wine() ? 0 : kLineGoal,
         Wine() ? "none (Linux's goal)" : Format("<= %.2f (stretch %.2f)", kLineGoal, kLineStretch));
  if (line.floors.size() > 1) {
    const Rates& loop = line.floors[1];
    FloorRow("floor: the same loop with no window",
             Describe(loop) + Format(", the reader %.2f x it",
                                     SpreadOf(line.figure.percent).median / SpreadOf(loop.percent).median));
  }
}

// From the last byte the instrument sent to the file's close and to the
// paint of "Done." (the first change of the status line after the close),
// over streams of several sizes: at the line rate, and as fast as the pty
// takes them from 3 KB to 3 MB.
void SilenceToDone() {
  struct Case {
    std::size_t bytes;
    bool fast;
  };
  const Case cases[] = {{3000, false}, {3000, false}, {3000, true}, {300000, true}, {3000000, true}};
  std::vector<double> closes, paints;
  for (const Case& c : cases) {
    SimulatedPorts ports;
    auto& device = ports.Add(3, Stream(sim::CsvOfSize(c.bytes), c.fast));
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Row("last byte to \"Done.\"", "no window", "", false);
    TempDir out;
    int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, out.path().c_str(), IN_CLOSE_WRITE);
    // The status line's text, at the window's bottom left.
    PatchRecorder status(reader.window(), 4, -17, 160, 12);
    reader.Save(out / "done.csv");
    Clock::time_point closed = WaitForClose(watch);
    close(watch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Clock::time_point painted = status.FirstChangeAfter(closed - std::chrono::milliseconds(2));
    if (painted == Clock::time_point{}) return Row("last byte to \"Done.\"", "no paint seen", "", false);
    closes.push_back(Seconds(closed - device.LastWriteDone()));
    paints.push_back(Seconds(painted - device.LastWriteDone()));
  }
  Spread paint = SpreadOf(paints);
  Row("last byte to \"Done.\" painted, 3 KB to 3 MB, s", Ranged(paint, "%.3f"), "1.00 to 1.02 s",
      paint.low >= 1.0 && paint.high <= 1.02);
  FloorRow("the file's close, s", Ranged(SpreadOf(closes), "%.3f"));
}

// Pushes a file to the disk every second while it lives, from a thread of
// its own: what the reader does with its download, done beside a peer that
// does not. Without it the peer's copy would stay in the system's cache,
// and be removed before the kernel ever wrote it.
class SyncedEverySecond {
 public:
  explicit SyncedEverySecond(std::string path) : thread_([this, path = std::move(path)] { Run(path); }) {}
  ~SyncedEverySecond() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  SyncedEverySecond(const SyncedEverySecond&) = delete;
  SyncedEverySecond& operator=(const SyncedEverySecond&) = delete;

 private:
  void Run(const std::string& path) {
    int fd = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // once the peer has made it
      if (fd >= 0) fdatasync(fd);
    }
    if (fd >= 0) close(fd);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

// Bytes per second from "ML" to the last byte taken, for the reader and for
// cat from the same kind of pty into a file on the same file system.
double CatRate(const std::string& bytes, const std::string& path, bool synced) {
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
  std::unique_ptr<SyncedEverySecond> syncing = synced ? std::make_unique<SyncedEverySecond>(path) : nullptr;
  if (write(fd, "ML", 2) != 2) return 0;
  while (Count(device, "ML") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (device.BytesSent() < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  device.WaitUntilIdle(std::chrono::seconds(120));
  syncing.reset();
  double seconds = Seconds(device.LastWriteDone() - CommandTime(device, "ML"));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(fd);
  std::remove(path.c_str());
  return static_cast<double>(bytes.size()) / seconds;
}

// The Windows peer of cat under Wine, from the same kind of pty (COM4) into
// a file on the same file system.
double WineCopierRate(const sim::PtyDevice& device, const std::string& bytes, const std::string& path, std::size_t nth,
                      bool synced) {
  const char* exe = std::getenv("Q7_BENCH_WINE_COPIER");
  if (exe == nullptr) return 0;
  Child copier({"wine", exe, "COM4", WindowsPath(path), std::to_string(bytes.size())},
               ReaderEnvironment("/nonexistent"));
  int status = 0;
  {
    std::unique_ptr<SyncedEverySecond> syncing = synced ? std::make_unique<SyncedEverySecond>(path) : nullptr;
    status = copier.Wait();
  }
  bool whole = status == 0 && std::filesystem::file_size(path) == bytes.size();
  std::filesystem::remove(path);
  if (!whole) return 0;
  return static_cast<double>(bytes.size()) / Seconds(device.LastWriteDone() - CommandTime(device, "ML", nth));
}

// As fast as the pty goes: from "ML" to the last byte taken, for the reader
// and for its peer from the same kind of pty into a file on the same file
// system (cat; under Wine a Win32 copier, bench/copier_win32.cpp), in
// alternating pairs.
void Throughput() {
  bool wine = Wine() && std::getenv("Q7_BENCH_WINE_COPIER") != nullptr;
  if (Wine() && !wine) return Row("throughput", "no copier (Q7_BENCH_WINE_COPIER)", "", false);
  // A pair alone moves by 30 % from run to run on a busy machine: the
  // median of many. Wine reads the pty slower: fewer, smaller pairs.
  const int pairs = wine ? 7 : 15;
  std::string bytes = sim::BinaryOfSize((wine ? std::size_t{20} : std::size_t{100}) * 1000 * 1000);
  SimulatedPorts ports;
  auto& device = ports.Add(3, Stream(bytes, true));
  auto& copier_device = ports.Add(4, Stream(bytes, true));
  Reader reader(ports.dir().path());
  if (!reader.ok()) return Row("throughput", "no window", "", false);
  TempDir out;
  std::size_t copies = 0;
  // The reader pushes what it has taken to the disk every second; the peer
  // the goal is set against does the same work: its file is synced every
  // second beside it. The plain peer, whose copy stays in the cache, is
  // shown too.
  auto peer = [&](bool synced) {
    return wine ? WineCopierRate(copier_device, bytes, out / "copy.bin", ++copies, synced)
                : CatRate(bytes, out / "cat.bin", synced);
  };
  auto download = [&](int pair) {
    std::string name = out / ("download" + std::to_string(pair) + ".bin");
    int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, out.path().c_str(), IN_CLOSE_WRITE);
    reader.Save(name);
    WaitForClose(watch);
    close(watch);
    double rate = static_cast<double>(bytes.size()) /
                  Seconds(device.LastWriteDone() - CommandTime(device, "ML", static_cast<std::size_t>(pair)));
    bool whole = std::filesystem::file_size(name) == bytes.size();
    std::filesystem::remove(name);
    return whole ? rate : 0;
  };
  std::vector<double> ratios, plain_ratios, reader_rates, peer_rates, plain_rates;
  for (int pair = 1; pair <= pairs; ++pair) {
    // Turn about, so that neither side always runs on what the other left.
    double reader_rate = 0, peer_rate = 0, plain_rate = 0;
    if (pair % 2 == 1) {
      reader_rate = download(pair);
      peer_rate = peer(true);
      plain_rate = peer(false);
    } else {
      plain_rate = peer(false);
      peer_rate = peer(true);
      reader_rate = download(pair);
    }
    if (peer_rate == 0 || plain_rate == 0) return Row("throughput", "the peer did not copy it whole", "", false);
    reader_rates.push_back(reader_rate / 1e6);
    peer_rates.push_back(peer_rate / 1e6);
    plain_rates.push_back(plain_rate / 1e6);
    ratios.push_back(reader_rate / peer_rate);
    plain_ratios.push_back(reader_rate / plain_rate);
  }
  Spread ratio = SpreadOf(ratios);
  Row(wine ? "20 MB at pty speed / a Win32 copier, 7 pairs" : "100 MB at pty speed / cat, 15 pairs",
      Ranged(ratio, "%.2f"), ">= 0.97", ratio.median >= 0.97);
  FloorRow("the reader, MB/s", Ranged(SpreadOf(reader_rates), "%.1f"));
  FloorRow(wine ? "peer: the copier, synced every second, MB/s" : "peer: cat, synced every second, MB/s",
           Ranged(SpreadOf(peer_rates), "%.1f"));
  FloorRow(
      wine ? "the plain copier (its copy left in the cache), MB/s" : "plain cat (its copy left in the cache), MB/s",
      Ranged(SpreadOf(plain_rates), "%.1f") + ", the reader " + Ranged(SpreadOf(plain_ratios), "%.2f") + " x it");
}

// The closing second of silence: the reader waits for a byte that does not
// come. Its wake-ups then, against a second of it idling connected.
void SilenceWakeUps() {
  std::vector<double> ratios;
  for (int run = 0; run < 5; ++run) {
    SimulatedPorts ports;
    auto& device = ports.Add(3, Stream(sim::CsvOfSize(2000), false));
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Row("wake-ups in the closing second", "no window", "", false);
    Rate idle = Measure(reader.pid(), std::chrono::seconds(3));
    TempDir out;
    reader.Save(out / "silence.csv");
    while (device.BytesSent() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Rate silence = Measure(reader.pid(), std::chrono::milliseconds(800));
    ratios.push_back(idle.wakeups_per_second > 0 ? silence.wakeups_per_second / idle.wakeups_per_second : 0);
  }
  Spread ratio = SpreadOf(ratios);
  Row("wake-ups in the closing second / idle", "ratio " + Ranged(ratio, "%.2f"), "<= 1", ratio.median <= 1.0);
}

// Resident memory (and its peak) of the reader from /proc, kB.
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

// The reader's memory in a real window: connected, once the save dialog
// has been opened and closed, and after a download of 1 GB at pty speed;
// beside a bare window of the same toolkit. (One run: the figures do not
// move with the machine's load.)
void MemoryFigures() {
  if (Wine()) return;  // Wine's own libraries would be most of it
  Memory bare;
  {
    std::unique_ptr<Child> program = ShownBareWindow({});
    if (!program) return Row("memory", "no window", "", false);
    bare = MemoryOf(program->pid());
    program->Signal(SIGTERM);
    program->Wait();
  }
  std::string bytes = sim::BinaryOfSize(std::size_t{1000} * 1000 * 1000);
  SimulatedPorts ports;
  ports.Add(3, Stream(bytes, true));
  Reader reader(ports.dir().path());
  if (!reader.ok()) return Row("memory", "no window", "", false);
  Memory connected = MemoryOf(reader.pid());
  reader.OpenAndCancelSaveDialog();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Memory dialog = MemoryOf(reader.pid());
  TempDir out;
  int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, out.path().c_str(), IN_CLOSE_WRITE);
  reader.Save(out / "big.bin");
  WaitForClose(watch);
  close(watch);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Memory after = MemoryOf(reader.pid());
  std::filesystem::remove(out / "big.bin");
  auto mib = [](long kb) { return static_cast<double>(kb) / 1024; };
  Row("memory after 1 GB, peak, MiB", Format("%.1f (resident %.1f)", mib(after.peak), mib(after.resident)), "<= 40 MiB",
      mib(after.peak) <= 40);
  FloorRow("connected, MiB", Format("%.1f", mib(connected.resident)));
  FloorRow("after the save dialog closed, MiB", Format("%.1f", mib(dialog.resident)));
  FloorRow("floor: a bare window, MiB", Format("%.1f", mib(bare.resident)));
}

}  // namespace

// Usage: process_figures [startup|connect|cpu|done|throughput|scan|silence|memory]...
// (all by default). With Q7_BENCH_WINE_EXE set, the Windows program under
// Wine, Q7_BENCH_WINE_BARE its bare window and Q7_BENCH_WINE_COPIER the
// Win32 copier. `process_figures --sleeper` is the floor that the cpu
// figures start.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--sleeper") == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  XInitThreads();
  LeaveTheSharedCore();
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  std::printf("%-50s %-40s %-24s\n", "figure", "measured", "goal");
  if (wanted("startup")) StartUp();
  if (wanted("connect")) ConnectBehindSilentPorts();
  if (wanted("cpu")) LineRateAndIdle();
  if (wanted("done")) SilenceToDone();
  if (wanted("throughput")) Throughput();
  if (wanted("scan")) ConnectScan();
  if (wanted("silence")) SilenceWakeUps();
  if (wanted("memory")) MemoryFigures();
  return 0;
}
