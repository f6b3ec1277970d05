// Simulated devices behind COM numbers, as the reader finds them through
// Q7READER_PORT_DIR.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "sim/pty_device.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class SimulatedPorts {
 public:
  SimulatedPorts() { setenv("Q7READER_PORT_DIR", dir_.path().c_str(), 1); }
  ~SimulatedPorts() {
    devices_.clear();
    unsetenv("Q7READER_PORT_DIR");
  }

  sim::PtyDevice& Add(int com, sim::DeviceOptions options = Fast()) {
    auto device = std::make_unique<sim::PtyDevice>(std::move(options));
    device->LinkAs(PathOf(com));
    auto& slot = devices_[com];
    slot = std::move(device);
    return *slot;
  }
  sim::PtyDevice& Add(int com, sim::InstrumentOptions instrument) {
    sim::DeviceOptions options = Fast();
    options.instrument = std::move(instrument);
    return Add(com, std::move(options));
  }
  sim::PtyDevice& Silent(int com) {
    sim::InstrumentOptions silent;
    silent.silent = true;
    return Add(com, silent);
  }
  sim::PtyDevice& At(int com) { return *devices_.at(com); }
  void Remove(int com) { devices_.erase(com); }

  std::string PathOf(int com) const { return dir_ / ("com" + std::to_string(com)); }
  const TempDir& dir() const { return dir_; }

  static sim::DeviceOptions Fast() {
    sim::DeviceOptions options;
    options.fast = true;
    return options;
  }

 private:
  TempDir dir_;
  std::map<int, std::unique_ptr<sim::PtyDevice>> devices_;
};

}  // namespace testing_support
