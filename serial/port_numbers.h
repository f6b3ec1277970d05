// The COM numbers the program speaks of, and the paths they open through.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace serial {

constexpr int kMaxPortNumber = 255;

// The ports of this machine as one scan sees them: listed once when taken,
// looked up per number after that.
class PortNumbers {
 public:
  // Windows: "\\.\COMn" for every n. Linux: DIR/comN when Q7READER_PORT_DIR
  // names a folder DIR, otherwise the serial devices present, numbered as
  // Wine numbers them (the README says how).
  static PortNumbers Now();

  // Where port n leads, for the user: on Linux the device it opens (a
  // link's target: /dev/ttyUSB0, /dev/pts/3); empty on Windows, where the
  // COM name is the device's own.
  std::string DeviceOf(int n) const;
  // The group whose members may open port n's device (Linux: its group,
  // such as dialout); empty where there is none to name.
  std::string GroupOf(int n) const;

  // The path port n (1 ... 255) opens through; empty when there is none.
  const std::string& PathOf(int n) const {
    static const std::string kNone;
    if (n < 1 || static_cast<std::size_t>(n) > paths_.size()) return kNone;
    return paths_[static_cast<std::size_t>(n) - 1];
  }

 private:
  explicit PortNumbers(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::vector<std::string> paths_;  // port n at n - 1
};

}  // namespace serial
