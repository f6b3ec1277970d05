// The watch for ports that appear, on Windows: the window system tells every
// top-level window of a COM port's arrival (WM_DEVICECHANGE, DBT_DEVICEARRIVAL
// with a DEV_BROADCAST_PORT naming "COM7"), and the window passes the name
// on through Told. Nothing here to wait on.
#include <algorithm>

#include "serial/port_numbers.h"
#include "serial/port_watch.h"

namespace serial {

struct PortWatch::State {
  std::vector<int> told;
};

PortWatch::PortWatch(const std::string&) : state_(std::make_unique<State>()) {}

PortWatch::~PortWatch() = default;

int PortWatch::Descriptor() const { return -1; }

// The window system tells of arrivals: nothing here can fail to start.
std::string PortWatch::Trouble() const { return {}; }

// With a chosen port, only that one: the numbers without a path are none.
void PortWatch::Told(const std::string& name) {
  int n = ComNumberOf(name);
  if (n == 0 || PortNumbers::Now().PathOf(n).empty()) return;
  if (std::find(state_->told.begin(), state_->told.end(), n) == state_->told.end()) state_->told.push_back(n);
}

std::vector<int> PortWatch::TakeArrived() {
  std::vector<int> arrived;
  arrived.swap(state_->told);
  return arrived;
}

// Windows' device nodes have no group for the system to set late.
void PortWatch::RetryWhenAttributesChange(int) {}

}  // namespace serial
