#include "outside/measure.h"

#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "outside/report.h"

namespace bench {
namespace {

// CPU time of every thread of a process, and its wake-ups (context switches).
struct Usage {
  double cpu_seconds = 0;
  long long switches = 0;
};

// CPU time from the process's own CPU clock: the scheduler's count in
// nanoseconds for the whole process, the threads that have ended included
// (a summing of /proc/PID/task would lose threads that have ended; the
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

}  // namespace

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

void LeaveTheSharedCore() {
  int shared = SharedCore();
  if (shared < 0) return;
  cpu_set_t rest;
  CPU_ZERO(&rest);
  if (sched_getaffinity(0, sizeof rest, &rest) != 0) return;
  CPU_CLR(shared, &rest);
  sched_setaffinity(0, sizeof rest, &rest);
}

void PinToCore(pid_t pid, int core) {
  if (core < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename())), sizeof one, &one);
}

bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z' &&
         line[name_end + 2] != 'X';
}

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

std::string Describe(const Rates& rates) {
  std::string text = Ranged(SpreadOf(rates.percent), "%.3f");
  text.insert(text.find(' '), " %");
  text += Format(", %.0f wake-ups/s", SpreadOf(rates.wakeups).median);
  if (!rates.server.empty()) text += Format(" (+ %.2f %% wineserver)", SpreadOf(rates.server).median);
  return text;
}

std::vector<double> SideBySide::Ratios(std::size_t a, std::size_t b) const {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < of[a].percent.size() && i < of[b].percent.size(); ++i)
    if (of[b].percent[i] > 0) ratios.push_back(of[a].percent[i] / of[b].percent[i]);
  return ratios;
}

SideBySide SampleSideBySide(const std::vector<pid_t>& pids, int samples, std::chrono::milliseconds length) {
  SideBySide taken;
  taken.of.resize(pids.size());
  for (pid_t pid : pids) PinToCore(pid, SharedCore());
  for (int i = 0; i < samples; ++i) {
    std::vector<Rate> rates = MeasureAll(pids, length);
    for (std::size_t j = 0; j < pids.size(); ++j) taken.of[j].Add(rates[j]);
  }
  for (pid_t pid : pids) taken.all_ran = taken.all_ran && Running(pid);
  return taken;
}

}  // namespace bench
