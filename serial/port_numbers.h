// The COM numbers the program speaks of, and the paths they open through.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace serial {

constexpr int kMaxPortNumber = 255;

// n for "COMn" in any case (1 ... 255), otherwise 0.
inline int ComNumberOf(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  for (int i = 0; i < 3; ++i)
    if ((name[static_cast<std::size_t>(i)] | 0x20) != "com"[i]) return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return name[3] != '0' && n <= kMaxPortNumber ? n : 0;
}

// The ports of this machine as one scan sees them: listed once when taken,
// looked up per number after that.
class PortNumbers {
 public:
  // Windows: "\\.\COMn" for every n. Linux: DIR/comN when Q7READER_PORT_DIR
  // names a folder DIR, otherwise the serial devices present, numbered as
  // Wine numbers them (the README says how). When a port was chosen, that
  // one alone.
  static PortNumbers Now();

  // The one port the user chose (--port) for every scan from now on: "COMn"
  // (any case, n from 1 to 255, 128 too) or, on Linux, a device's path
  // (numbered as the machine's ports number it; kept at 1 but named by its
  // path when it is none of them). False, with the reason in *error, for
  // anything else. An empty name gives every port back.
  static bool Choose(const std::string& port, std::string* error);
  // True when a port was chosen: the numbers without a path are no ports.
  bool OneChosen() const { return chosen_ != 0; }
  // The chosen port's number (1 ... 255), whether or not a path leads to
  // it; 0 when none was chosen.
  int Chosen() const { return chosen_; }

  // A port that is there now, as the user may look it up.
  struct Present {
    int number;
    std::string device;  // Linux: the device's path; Windows: the system's device name
    std::string alias;   // Linux: its /dev/serial/by-id name, or the link in Q7READER_PORT_DIR
  };
  std::vector<Present> PresentPorts() const;

  // Where port n leads, for the user: on Linux the device it opens (a
  // link's target: /dev/ttyUSB0, /dev/pts/3); empty on Windows, where the
  // COM name is the device's own.
  std::string DeviceOf(int n) const;
  // The group whose members may open port n's device (Linux: its group,
  // such as dialout, when its mode lets that group read and write it);
  // empty where there is none to name.
  std::string GroupOf(int n) const;

  // How the user is told of port n: "COMn", or the path of a chosen port
  // that has no number among the machine's ports.
  std::string NameOf(int n) const {
    if (unnumbered_ && n == chosen_) return PathOf(n);
    return "COM" + std::to_string(n);
  }

  // The path port n (1 ... 255) opens through; empty when there is none.
  const std::string& PathOf(int n) const {
    static const std::string kNone;
    if (n < 1 || static_cast<std::size_t>(n) > paths_.size()) return kNone;
    return paths_[static_cast<std::size_t>(n) - 1];
  }

 private:
  explicit PortNumbers(std::vector<std::string> paths, int chosen = 0, bool unnumbered = false)
      : paths_(std::move(paths)), chosen_(chosen), unnumbered_(unnumbered) {}
  std::vector<std::string> paths_;  // port n at n - 1
  int chosen_;                      // the chosen port's number, 0 for none
  bool unnumbered_;                 // the chosen port is a path none of the machine's ports leads to
};

}  // namespace serial
