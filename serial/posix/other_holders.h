// Whether another program already has a serial device open. Neither flock
// nor the tty's exclusive mark stops a program that opened the line before
// us without taking them (cat, screen, minicom), and sharing a line with one
// loses bytes to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace serial::posix {

struct HolderSearch {
  std::string proc_dir = "/proc";
  // The folders where programs leave UUCP lock files (LCK..ttyS0).
  std::vector<std::string> lock_dirs = {"/var/lock", "/run/lock"};
};

// True when a process other than this one holds the device at `path` (after
// its links) open, or a live process holds its lock file. The far end of a
// pseudo-terminal (the process holding its master) is the line's device, not
// another user of it. Processes of other users are seen only by root: their
// descriptors are not ours to read.
bool HeldByAnotherProgram(const std::string& path, const HolderSearch& where = {});

// The lock file's name for the device at `real_path`: "LCK..ttyUSB0",
// "LCK..pts_3" (the path below /dev, '/' turned to '_').
std::string LockFileName(const std::string& real_path);

}  // namespace serial::posix
