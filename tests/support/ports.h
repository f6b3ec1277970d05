// Simulated devices behind COM numbers, as the reader finds them through
// Q7READER_PORT_DIR.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "sim/pty_device.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// A descriptor that holds `path` as another program holds a port, by its
// lock: a scan then finds the port in use, and finds it once the descriptor
// is closed. -1 when it cannot be held.
inline int HoldAsAnotherProgram(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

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
