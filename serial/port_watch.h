// The watch for ports that appear while the program runs (a cable or an
// adapter plugged in), told as COM numbers. It never opens a port itself,
// so nothing reaches a device that was already there.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace serial {

class PortWatch {
 public:
  // Watches where the ports of PortNumbers::Now() come from: on Linux the
  // folder Q7READER_PORT_DIR names (a new comN), else `dev_dir` (a new
  // ttyS/ttyUSB/ttyACM node; /dev unless a test names another folder); when
  // a port was chosen, that one alone. On Windows the window system tells of
  // arrivals (WM_DEVICECHANGE), and Told passes them on.
  explicit PortWatch(const std::string& dev_dir = "/dev");
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // What the message loop waits on beside its own (Linux: an inotify
  // descriptor, readable when something may have appeared); -1 where there
  // is none (Windows, or a watch that could not start). Waiting on it costs
  // nothing while nothing happens.
  int Descriptor() const;
  // Empty while the watch runs; otherwise the system's words for why it
  // could not start (inotify's limits reached): then only Connect finds a
  // port that is plugged in.
  std::string Trouble() const;
  // The window system says a port arrived, by its name ("COM7"); anything
  // else, and any port but the chosen one, is ignored.
  void Told(const std::string& name);
  // The ports that appeared since the last call, each once, in the order
  // they came. Never waits; on Linux it reads what the descriptor holds, so
  // call it whenever the descriptor is readable, even to ignore the result.
  std::vector<int> TakeArrived();
  // Port n was refused for permission right after it appeared (udev may not
  // have given the node its group yet): it is told again each time its
  // attributes change, for up to 2 s after it appeared.
  void RetryWhenAttributesChange(int n);

  static constexpr std::chrono::milliseconds kPermissionGrace{2000};

 private:
  struct State;  // each platform's own
  std::unique_ptr<State> state_;
};

}  // namespace serial
