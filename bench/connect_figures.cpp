// Connect pressed: behind two silent ports, and its scan of every port.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "outside/devices.h"
#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"
#include "outside/window.h"
#include "tests/support/ports.h"

namespace bench {
namespace {

// Connect (or the floor's trigger) pressed with a silent device on COMn
// and nothing else: seconds from the press to the probe of COMn; 0 when
// no probe came.
double SecondsToTheProbeOf(int com, const std::vector<std::string>& command, const char* title) {
  testing_support::SimulatedPorts ports;
  auto& last = ports.Silent(com);
  Reader window(ports.dir().path(), command, title);
  if (!window.ok()) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // a start-up's scan is over
  std::size_t probes = Count(last, "\r");
  if (!window.PrepareConnect()) return 0;
  Clock::time_point press = Clock::now();
  if (!window.PressConnect()) return 0;
  if (!WaitUntil([&] { return Count(last, "\r") > probes; }, std::chrono::seconds(10), std::chrono::milliseconds(1)))
    return 0;
  return Seconds(CommandTime(last, "\r", probes + 1) - press);
}

// The machine's processes and their open descriptors, as a walk of /proc
// finds them.
std::string ProcessesAndDescriptors() {
  long processes = 0, descriptors = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      if (std::atol(entry->d_name) <= 0) continue;
      ++processes;
      std::string fds = std::string("/proc/") + entry->d_name + "/fd";
      if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* fd = readdir(dir))
          if (fd->d_name[0] != '.') ++descriptors;
        closedir(dir);
      }
    }
    closedir(proc);
  }
  return Format("%.0f processes with %.0f open descriptors", static_cast<double>(processes),
                static_cast<double>(descriptors));
}

// The ports of the connect figure. On Linux a port that appears after
// start-up is probed by itself: the ports are there from the start, and
// COM3 is held by another program (the bench) through the start-up scan,
// then let go before the press. Wine tells the program of no arrival (and
// takes no lock): there the ports come after the start-up scan.
struct ConnectPorts {
  sim::PtyDevice* com1 = nullptr;
  sim::PtyDevice* com2 = nullptr;
  sim::PtyDevice* instrument = nullptr;
  int holder = -1;
};

bool PortsBeforeStartUp(testing_support::SimulatedPorts& ports, ConnectPorts* p) {
  if (Wine()) return true;
  p->com1 = &ports.Silent(1);
  p->com2 = &ports.Silent(2);
  p->instrument = &ports.Add(3);
  p->holder = testing_support::HoldAsAnotherProgram(p->instrument->Path());
  return p->holder >= 0;
}

// Once the start-up's scan is over: two silent ports and the held one.
void PortsAfterStartUp(testing_support::SimulatedPorts& ports, ConnectPorts* p) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Wine() ? 800 : 2500));
  if (!Wine()) {
    close(p->holder);
    return;
  }
  p->com1 = &ports.Silent(1);
  p->com2 = &ports.Silent(2);
  p->instrument = &ports.Add(3);
}

}  // namespace

// Connect pressed with COM3 behind two silent ports: the design's waits are
// 200 ms for each silent port's probe, 200 ms for COM3's and 200 ms for
// its "I", and the 200 ms that end the bank: 1000 ms, and nothing else
// should add to them. The floor is those 1000 ms plus what the platform
// takes to hand a press to a window: a bare window of the same toolkit,
// pressed the same way, probing a silent COM1 at once. Each step's time is
// shown beside its wait: where the rest goes.
void ConnectBehindSilentPorts() {
  const char* figure = "connect, COM3 behind two silent ports (press to \"MN\") / floor";
  std::vector<double> ratios, readers, presses;
  std::vector<std::vector<double>> steps(5);
  std::string machine = ProcessesAndDescriptors();
  for (int run = 0; run < 5; ++run) {
    double press = SecondsToTheProbeOf(1, FloorPressedCommand(), kBareTitle);
    testing_support::SimulatedPorts ports;
    ConnectPorts p;
    if (!PortsBeforeStartUp(ports, &p)) return Failed(figure, "COM3 could not be held");
    Reader reader(ports.dir().path());
    if (!reader.ok()) return Failed(figure, "no reader window within a minute");
    if (press == 0) return Failed(figure, "the bare window's press probed nothing within 10 s");
    PortsAfterStartUp(ports, &p);
    sim::PtyDevice* com1 = p.com1;
    sim::PtyDevice* com2 = p.com2;
    sim::PtyDevice* instrument = p.instrument;
    // The probes before the press (the start-up's) are not this press's.
    const std::size_t before1 = Count(*com1, "\r"), before2 = Count(*com2, "\r"), before3 = Count(*instrument, "\r");
    if (!reader.PrepareConnect()) return Failed(figure, "xdotool could not point at Connect");
    Clock::time_point click = Clock::now();
    if (!reader.PressConnect()) return Failed(figure, "xdotool could not press Connect");
    if (!WaitUntil([&] { return Count(*instrument, "MN") >= 1; }, std::chrono::seconds(10)))
      return Failed(figure, "no \"MN\" within 10 s of the press");
    double seconds = Seconds(CommandTime(*instrument, "MN") - click);
    readers.push_back(seconds);
    presses.push_back(press);
    ratios.push_back(seconds / (1.000 + press));
    Clock::time_point times[] = {click,
                                 CommandTime(*com1, "\r", before1 + 1),
                                 CommandTime(*com2, "\r", before2 + 1),
                                 CommandTime(*instrument, "\r", before3 + 1),
                                 CommandTime(*instrument, "I"),
                                 CommandTime(*instrument, "MN")};
    const double waits[] = {0, 0.2, 0.2, 0.2, 0.4};
    for (std::size_t i = 0; i < 5; ++i) steps[i].push_back(Seconds(times[i + 1] - times[i]) - waits[i]);
  }
  Spread ratio = SpreadOf(ratios);
  Goal(figure, "ratio " + Ranged(ratio, "%.3f") + "; the reader " + Ranged(SpreadOf(readers), "%.0f", 1000) + " ms",
       "1000 ms + a bare window's press: " + Ranged(SpreadOf(presses), "%.1f", 1000) + " ms", "<= 1.03",
       ratio.median <= 1.03);
  const char* names[] = {"press to COM1's probe", "COM1's probe to COM2's, over 200", "COM2's to COM3's, over 200",
                         "COM3's probe to \"I\", over 200", "\"I\" to \"MN\", over 400"};
  std::string text;
  for (std::size_t i = 0; i < 5; ++i)
    text += std::string(i > 0 ? "; " : "") + names[i] + Format(" %.1f", SpreadOf(steps[i]).median * 1000);
  Shown("connect behind two silent ports, each step beyond its wait, ms (medians)", text,
        "measured with " + machine + " on the machine");
}

// Connect's scan with the window showing: it sets "Testing COMn" and pumps
// for each of 254 ports, and its one pause is the 200 ms after the first
// bank (ports that do not exist cost no wait). The floor is a bare window
// of the same toolkit that, pressed the same way, opens the same ports and
// pumps after each, pauses as long and then probes COM255: what the
// platform charges for the opens and the pumps is in both.
void ConnectScan() {
  const char* figure = "Connect press to the probe of COM255 / floor";
  std::vector<double> ratios, readers, floors;
  for (int pair = 0; pair < 5; ++pair) {
    double floor = SecondsToTheProbeOf(255, FloorPressedCommand(), kBareTitle);
    double reader = SecondsToTheProbeOf(255, ReaderCommand(), kReaderTitle);
    if (floor == 0 || reader == 0) return Failed(figure, "no probe of COM255 within 10 s of a press");
    floors.push_back(floor);
    readers.push_back(reader);
    ratios.push_back(reader / floor);
  }
  Spread ratio = SpreadOf(ratios);
  double goal = Wine() ? 1.10 : 1.05;
  Goal(figure,
       "ratio " + Ranged(ratio, "%.2f") + "; the reader " + Ranged(SpreadOf(readers), "%.0f", 1000) +
           Format(" ms, %.2f x the 200 ms pause", SpreadOf(readers).median / 0.200),
       "a bare window's scan: " + Ranged(SpreadOf(floors), "%.0f", 1000) + " ms", Format("<= %.2f", goal),
       ratio.median <= goal);
}

}  // namespace bench
