// Whether another program already has a serial device open. Neither flock
// nor the tty's exclusive mark stops a program that opened the line before
// us without taking them (cat, screen, minicom), and sharing a line with one
// loses bytes to it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace serial::posix {

struct HolderSearch {
  std::string proc_dir = "/proc";
  // The folders where programs leave UUCP lock files (LCK..ttyS0). They are
  // world-writable: only regular files there are read as locks.
  std::vector<std::string> lock_dirs = {"/var/lock", "/run/lock"};
  // Folders of links to devices: a program opened through one of them locks
  // under the link's name (LCK..com3), not the device's.
  std::vector<std::string> link_dirs = {"/dev/serial/by-id", "/dev/serial/by-path"};
  // Run as the search begins, for tests: a holder that comes at that moment.
  std::function<void()> on_start;
};

// True when a process other than this one holds the device at `path` (after
// its links) open, or a live process holds a lock file under its name or
// the name of a link to it. The far end of a pseudo-terminal (the process
// holding its master) is the line's device, not another user of it. A pty
// is the same only on the same devpts instance (a chroot's pts/3 is not the
// host's); any other device node is the same wherever it lives. Processes
// of other users are seen only by root: their descriptors are not ours to
// read. Where a part of the search could not be made for want of
// descriptors or memory, *unseen_error (when given) is that errno, else 0:
// a holder may then have been missed.
bool HeldByAnotherProgram(const std::string& path, const HolderSearch& where = {}, int* unseen_error = nullptr);

// The search SerialPort::Open makes: the machine's folders, the port folder
// (Q7READER_PORT_DIR) among the links; or the one a test set.
HolderSearch SearchForOpen();
// A test's search in its place; nullptr gives the machine's back.
void SetSearchForOpen(const HolderSearch* search);

// The lock file's name for the device at `real_path`: "LCK..ttyUSB0",
// "LCK..pts_3" (the path below /dev, '/' turned to '_').
std::string LockFileName(const std::string& real_path);

}  // namespace serial::posix
