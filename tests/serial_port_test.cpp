// The serial port and the COM numbers against real pseudo-terminals.
#include "serial/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/sleep.h"
#include "serial/exclusive_marks.h"
#include "serial/port_numbers.h"
#include "serial/posix/other_holders.h"
#include "serial/posix/serial_devices.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

using serial::Arrival;
using serial::LineSettings;
using serial::OpenResult;
using serial::PortNumbers;
using serial::SerialPort;
using serial::posix::HeldByAnotherProgram;
using testing_support::OpensUnprivileged;
using testing_support::Pty;
using testing_support::TempDir;

namespace {

// The line these tests ask for: the reader's (19200 baud, 8 data bits, no
// parity, two stop bits, DTR and RTS off), stated here, as the port has no
// settings of its own.
constexpr LineSettings kReader{.baud_rate = 19200,
                               .data_bits = 8,
                               .parity = serial::Parity::kNone,
                               .stop_bits = serial::StopBits::kTwo,
                               .dtr_on = false,
                               .rts_on = false};

std::uint32_t WaitingBytes(SerialPort& port, std::size_t expected) {
  std::uint32_t count = 0;
  for (int i = 0; i < 200; ++i) {
    if (!port.BytesWaiting(&count)) return static_cast<std::uint32_t>(-1);
    if (count >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return count;
}

class EnvPortDir {
 public:
  explicit EnvPortDir(const std::string& dir) { setenv("Q7READER_PORT_DIR", dir.c_str(), 1); }
  ~EnvPortDir() { unsetenv("Q7READER_PORT_DIR"); }
  EnvPortDir(const EnvPortDir&) = delete;
  EnvPortDir& operator=(const EnvPortDir&) = delete;
};

// The open's result in a process of its own, as another program would see it.
OpenResult OpenInAnotherProcess(const std::string& path, bool unprivileged) {
  pid_t child = fork();
  if (child == 0) {
    if (unprivileged && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    SerialPort port;
    _exit(static_cast<int>(port.Open(path, kReader)));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<OpenResult>(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
}

// A process of its own that does `setup` (opening a line, say), tells what
// it returns, and holds on to what it opened until End or the object goes.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<std::string()>& setup) {
    int ready[2];
    int stay[2];
    if (pipe(ready) != 0 || pipe(stay) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only its own: a descriptor inherited from the test (a pty's master)
      // would make it something else.
      if (dup2(ready[1], 3) < 0 || dup2(stay[0], 4) < 0) _exit(1);
      close_range(5, ~0U, 0);
      std::string said = setup() + "\n";
      if (write(3, said.data(), said.size()) < 0) _exit(1);
      char byte;
      while (read(4, &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(stay[0]);
    stay_ = stay[1];
    char buffer[256];
    ssize_t n = 0;
    while (said_.find('\n') == std::string::npos && (n = read(ready[0], buffer, sizeof buffer)) > 0)
      said_.append(buffer, static_cast<std::size_t>(n));
    if (!said_.empty()) said_.pop_back();
    close(ready[0]);
  }
  ~OtherProcess() { End(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  pid_t pid() const { return pid_; }
  const std::string& said() const { return said_; }
  void End() {
    if (stay_ < 0) return;
    close(stay_);
    stay_ = -1;
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int stay_ = -1;
  std::string said_;
};

// As cat or screen hold a line: opened, with no lock of any kind.
std::function<std::string()> Opens(const std::string& path) {
  return [path] { return std::to_string(open(path.c_str(), O_RDWR | O_NOCTTY)); };
}

// As an instrument's stand-in (socat, q7sim) holds its pty: the master, and
// the slave to keep the line up; says the slave's path.
std::string OwnPty() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pty";
  std::string slave = ptsname(master);
  open(slave.c_str(), O_RDWR | O_NOCTTY);
  return slave;
}

void WriteLock(const std::string& file, pid_t pid, bool binary) {
  std::ofstream out(file, std::ios::binary);
  if (binary)
    out.write(reinterpret_cast<const char*>(&pid), sizeof pid);
  else
    out << std::string(10 - std::min<std::size_t>(10, std::to_string(pid).size()), ' ') << pid << "\n";
}

constexpr const char* kNeedsRoot = "needs root, to open as another user (nobody) in a child";

// What `run` returns (0 ... 255) in a child of its own, or -1 when it did
// not end within `seconds` (it is then killed): a call that hangs fails the
// test instead of holding it.
int InAChildWithin(int seconds, const std::function<int()>& run) {
  pid_t child = fork();
  if (child == 0) _exit(run());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// SerialPort::Open looks where the test says, for as long as it lives.
class OpenSearches {
 public:
  explicit OpenSearches(const serial::posix::HolderSearch& search) { serial::posix::SetSearchForOpen(&search); }
  ~OpenSearches() { serial::posix::SetSearchForOpen(nullptr); }
  OpenSearches(const OpenSearches&) = delete;
  OpenSearches& operator=(const OpenSearches&) = delete;
};

serial::posix::HolderSearch LocksIn(const std::string& dir) {
  serial::posix::HolderSearch search;
  search.lock_dirs = {dir};
  search.link_dirs = {};
  return search;
}

// A mount namespace of the calling process's own, changes to it unseen
// outside; errno when it cannot be had.
int OwnMounts() {
  if (unshare(CLONE_NEWNS) != 0) return errno;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  return 0;
}

}  // namespace

TEST(PortNumbers, APortFolderMapsEveryNumberAndNothingElse) {
  TempDir dir;
  EnvPortDir env(dir.path());
  PortNumbers ports = PortNumbers::Now();
  EXPECT_EQ(ports.PathOf(1), dir / "com1");
  EXPECT_EQ(ports.PathOf(255), dir / "com255");
  EXPECT_EQ(ports.PathOf(256), "");
  EXPECT_EQ(ports.PathOf(0), "");
  EXPECT_EQ(ports.PathOf(-1), "");
}

// Set but empty is no folder: the machine's own serial devices are the
// ports, as when it is unset (never /com1 at the root).
TEST(PortNumbers, AnEmptyPortFolderIsTakenAsUnset) {
  PortNumbers unset = PortNumbers::Now();
  EnvPortDir env("");
  PortNumbers empty = PortNumbers::Now();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(empty.PathOf(n), unset.PathOf(n)) << "COM" << n;
    EXPECT_NE(empty.PathOf(n), "/com" + std::to_string(n));
  }
}

TEST(PortNumbers, ARelativePortFolderKeepsNamingTheSamePortsWhenTheWorkingDirectoryChanges) {
  TempDir work;
  std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::create_directory(work / "ports");
  std::filesystem::create_directory(work / "elsewhere");
  std::filesystem::current_path(work.path());
  {
    EnvPortDir env("ports");
    std::string before = PortNumbers::Now().PathOf(5);
    std::filesystem::current_path(work / "elsewhere");  // as the save dialog does
    EXPECT_EQ(PortNumbers::Now().PathOf(5), before);
    EXPECT_EQ(before, std::filesystem::canonical(work / "ports").string() + "/com5");
  }
  std::filesystem::current_path(start);
}

TEST(PortNumbers, DevicesAreNumberedSerialThenUsbThenAcmInNumericOrder) {
  TempDir dev;
  for (const char* name : {"ttyS10", "ttyACM0", "ttyUSB10", "ttyS1", "ttyUSB2", "ttyS0", "tty0", "ttySX", "null"})
    std::ofstream(dev / name);
  std::vector<std::string> expected = {dev / "ttyS0",   dev / "ttyS1",    dev / "ttyS10",
                                       dev / "ttyUSB2", dev / "ttyUSB10", dev / "ttyACM0"};
  EXPECT_EQ(serial::posix::ListSerialDevices(dev.path()), expected);
}

TEST(SerialPort, TheReadersSettingsAreAppliedAsTheOtherSideSeesThem) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened) << port.LastErrorText();

  termios seen;
  ASSERT_EQ(tcgetattr(pty.master(), &seen), 0);  // a pty master reports the slave's settings
  EXPECT_EQ(cfgetospeed(&seen), B19200);
  EXPECT_EQ(cfgetispeed(&seen), B19200);
  EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_FALSE(seen.c_cflag & (PARENB | CRTSCTS | HUPCL));
  EXPECT_TRUE((seen.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD));
  EXPECT_FALSE(seen.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK));
  EXPECT_FALSE(seen.c_oflag & OPOST);
  EXPECT_FALSE(seen.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
}

// Another program's stty crtscts or ixon stays on the tty after it ends: the
// line is set, not inherited, so that nothing waits for a CTS or an XON the
// instrument never gives.
TEST(SerialPort, FlowControlLeftOnByAnotherProgramIsTurnedOff) {
  Pty pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
  before.c_cflag |= CRTSCTS;
  before.c_iflag |= IXON | IXOFF | IXANY;
  ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &before), 0);
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened) << port.LastErrorText();
  termios seen;
  ASSERT_EQ(tcgetattr(pty.master(), &seen), 0);
  EXPECT_FALSE(seen.c_cflag & CRTSCTS) << "hardware flow control left on";
  EXPECT_FALSE(seen.c_iflag & (IXON | IXOFF | IXANY)) << "software flow control left on";
}

// Who else has the line decides: a program that opened it (even without a
// lock), or a live lock file. Neither the pty's far end nor a stale lock
// nor a lock of our own counts.
TEST(OtherHolders, AnotherProgramWithTheLineOpenOrALiveLockHoldsIt) {
  TempDir locks;
  serial::posix::HolderSearch where;
  where.lock_dirs = {locks.path()};
  Pty pty;
  const std::string lock = locks / serial::posix::LockFileName(pty.slave());
  ASSERT_EQ(serial::posix::LockFileName("/dev/pts/7"), "LCK..pts_7");
  ASSERT_EQ(serial::posix::LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");

  EXPECT_FALSE(HeldByAnotherProgram(pty.slave(), where)) << "only this process has it";
  {
    OtherProcess cat(Opens(pty.slave()));
    EXPECT_TRUE(HeldByAnotherProgram(pty.slave(), where)) << "opened without a lock";
  }
  EXPECT_FALSE(HeldByAnotherProgram(pty.slave(), where)) << "after the other program ended";
  {
    OtherProcess device(OwnPty);
    ASSERT_EQ(device.said().rfind("/dev/pts/", 0), 0u) << device.said();
    EXPECT_FALSE(HeldByAnotherProgram(device.said(), where)) << "the pty's own far end is no other user";
    OtherProcess cat(Opens(device.said()));
    EXPECT_TRUE(HeldByAnotherProgram(device.said(), where)) << "a user beside the far end";
  }

  OtherProcess alive([] { return std::string(); });
  for (bool binary : {false, true}) {
    WriteLock(lock, alive.pid(), binary);
    EXPECT_TRUE(HeldByAnotherProgram(pty.slave(), where)) << "a live lock, binary " << binary;
  }
  // The PID as other tools and hands write it.
  const std::string pid = std::to_string(alive.pid());
  for (const std::string& text :
       {pid, pid + "\r\n", "\n\n" + pid, "+" + pid, "  " + pid + "\t\n", pid + std::string(12, '\0')}) {
    std::ofstream(lock, std::ios::binary | std::ios::trunc) << text;
    EXPECT_TRUE(HeldByAnotherProgram(pty.slave(), where)) << "a live lock written as \"" << text << "\"";
  }
  pid_t ended = alive.pid();
  alive.End();
  WriteLock(lock, ended, false);
  EXPECT_FALSE(HeldByAnotherProgram(pty.slave(), where)) << "a stale lock";
  WriteLock(lock, getpid(), false);
  EXPECT_FALSE(HeldByAnotherProgram(pty.slave(), where)) << "our own lock";
}

// The scan must not take over a line that cat or screen has open: nothing
// of it is changed, and it opens once the other program is gone.
TEST(SerialPort, ALineAnotherProgramHasOpenIsBusyAndKeepsItsSettings) {
  Pty pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
  OtherProcess cat(Opens(pty.slave()));
  SerialPort port;
  EXPECT_EQ(port.Open(pty.slave(), kReader), OpenResult::kBusy);
  EXPECT_FALSE(port.IsOpen());
  termios after;
  ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  cat.End();
  EXPECT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened) << port.LastErrorText();
}

TEST(SerialPort, SettingsTheLineCannotTakeAreRefusedAndLeaveThePortClosed) {
  Pty pty;
  LineSettings odd_rate = kReader;
  odd_rate.baud_rate = 12345;
  LineSettings odd_size = kReader;
  odd_size.data_bits = 9;
  for (const LineSettings& settings : {odd_rate, odd_size}) {
    SerialPort port;
    EXPECT_EQ(port.Open(pty.slave(), settings), OpenResult::kSettingsRefused);
    EXPECT_FALSE(port.IsOpen());
  }
  SerialPort after;
  EXPECT_EQ(after.Open(pty.slave(), kReader), OpenResult::kOpened) << "a refused open must not hold the port";
}

TEST(SerialPort, AnOpenPortIsRefusedToASecondOpenerHereAndInAnotherProcess) {
  Pty pty;
  SerialPort first;
  ASSERT_EQ(first.Open(pty.slave(), kReader), OpenResult::kOpened);
  SerialPort second;
  EXPECT_EQ(second.Open(pty.slave(), kReader), OpenResult::kBusy);
  // The other process runs as root here too: flock holds where TIOCEXCL does not.
  EXPECT_EQ(OpenInAnotherProcess(pty.slave(), false), OpenResult::kBusy);
  EXPECT_EQ(first.Open(pty.slave(), kReader), OpenResult::kAlreadyOpen)
      << "an open port is never opened over, and no other program is blamed";

  first.Close();
  SerialPort again;
  EXPECT_EQ(again.Open(pty.slave(), kReader), OpenResult::kOpened) << "closing must release the port";
}

// The mark binds programs that do not lock; root passes it, so the
// other user is nobody, in a child.
TEST(SerialPort, TheExclusiveMarkBindsOtherUsersUntilTheCloseOrTheLastResortLiftsIt) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened);
  EXPECT_EQ(OpensUnprivileged(pty.slave()), 1) << "the exclusive mark binds users";
  SerialPort refused;
  EXPECT_EQ(refused.Open(pty.slave(), kReader), OpenResult::kBusy);
  EXPECT_EQ(OpensUnprivileged(pty.slave()), 1) << "a refused opener must not lift the holder's mark";
  serial::LiftExclusiveMarksNow();
  EXPECT_EQ(OpensUnprivileged(pty.slave()), 0) << "the last resort lifts the mark";
  EXPECT_TRUE(port.IsOpen()) << "and leaves the port open";
  port.Close();

  ASSERT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened);
  port.Close();
  EXPECT_EQ(OpensUnprivileged(pty.slave()), 0) << "closing must lift the mark";
}

TEST(SerialPort, EachWayAnOpenFailsHasItsOwnResult) {
  TempDir dir;
  std::ofstream(dir / "plain.txt") << "not a port";
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    OpenResult expected;
  } cases[] = {
      {dir / "nothing", OpenResult::kNotThere},
      {"", OpenResult::kNotThere},
      {dir / "plain.txt", OpenResult::kNoSerialLine},
      {dir / "fifo", OpenResult::kNoSerialLine},
  };
  for (const Case& c : cases) {
    SerialPort port;
    EXPECT_EQ(port.Open(c.path, kReader), c.expected) << "'" << c.path << "'";
    EXPECT_FALSE(port.IsOpen()) << "'" << c.path << "'";
  }
}

// Not in the group the port belongs to: the user is told so, and no other
// program is blamed.
TEST(SerialPort, APortTheUserMayNotOpenIsNoPermissionNotBusy) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  Pty locked;
  chmod(locked.slave().c_str(), 0600);  // root's alone, as a port outside the user's group
  EXPECT_EQ(OpenInAnotherProcess(locked.slave(), true), OpenResult::kNoPermission);
}

TEST(SerialPort, ACharacterDeviceThatIsNoTtyHasNoSerialLine) {
  TempDir dir;
  // Of this test's own: the open locks it, and a shared node such as
  // /dev/null may be locked by anyone.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
  SerialPort port;
  EXPECT_EQ(port.Open(dir / "null", kReader), OpenResult::kNoSerialLine);
  EXPECT_FALSE(port.IsOpen());
}

// A pty opened as the reader opens it.
class OpenPort : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened) << port.LastErrorText(); }
  Pty pty;
  SerialPort port;
};

TEST_F(OpenPort, WaitingBytesAreCountedAndReadAtOnce) {
  std::uint32_t count = 9;
  ASSERT_TRUE(port.BytesWaiting(&count));
  EXPECT_EQ(count, 0u);

  std::string bytes("MN\r\n\0\xff>", 7);
  ASSERT_TRUE(pty.Send(bytes));
  ASSERT_EQ(WaitingBytes(port, bytes.size()), bytes.size());
  char buffer[16] = {};
  auto start = std::chrono::steady_clock::now();
  std::uint32_t got = port.Read(buffer, static_cast<std::uint32_t>(bytes.size()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(std::string(buffer, got), bytes);
}

// Counted bytes that another opener took meanwhile: the read returns what
// is left instead of waiting for bytes that will never come.
TEST_F(OpenPort, AReadTakesWhatIsThereThoughAnotherOpenerTookTheRest) {
  ASSERT_TRUE(pty.Send("abcdef"));
  ASSERT_EQ(WaitingBytes(port, 6), 6u);
  char taken[4];
  ASSERT_EQ(read(pty.keeper(), taken, sizeof taken), 4);
  char buffer[6] = {};
  auto reading = std::async(std::launch::async, [&] { return port.Read(buffer, sizeof buffer); });
  bool returned = reading.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!returned) pty.Send("unblock");  // lets a waiting read end, so that the test does
  EXPECT_TRUE(returned) << "the read waited for bytes another opener took";
  EXPECT_EQ(std::string(buffer, reading.get()), "ef");
}

TEST_F(OpenPort, DiscardedInputIsNotReadLater) {
  ASSERT_TRUE(pty.Send("stale"));
  ASSERT_EQ(WaitingBytes(port, 5), 5u);
  port.DiscardInput();
  std::uint32_t count = 9;
  ASSERT_TRUE(port.BytesWaiting(&count));
  EXPECT_EQ(count, 0u);
}

TEST_F(OpenPort, AGoneDeviceHasNoCountAndEndsAWaitAtOnce) {
  pty.CloseMaster();
  std::uint32_t count = 77;
  EXPECT_FALSE(port.BytesWaiting(&count));
  EXPECT_EQ(count, 0u) << "a failed call reports no count";
  char buffer[16];
  auto start = std::chrono::steady_clock::now();
  Arrival arrival = port.ReadArrived(buffer, sizeof buffer, 5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(arrival.device_gone);
  EXPECT_EQ(arrival.count, 0u);
}

// The download's read: what is there at once; on a quiet line a sleep of at
// most its time, ended by the first bytes.
TEST_F(OpenPort, AReadThatMayWaitTakesWhatArrivesOrNothingAfterItsTime) {
  char buffer[64];
  auto start = std::chrono::steady_clock::now();
  Arrival arrival = port.ReadArrived(buffer, sizeof buffer, 20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20)) << "a quiet line: its time";
  EXPECT_EQ(arrival.count, 0u);
  EXPECT_FALSE(arrival.device_gone);

  ASSERT_TRUE(pty.Send("there"));
  ASSERT_EQ(WaitingBytes(port, 5), 5u);
  arrival = port.ReadArrived(buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, arrival.count), "there") << "what has arrived, with no wait";

  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Send("late");
  });
  start = std::chrono::steady_clock::now();
  arrival = port.ReadArrived(buffer, sizeof buffer, 20000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the bytes end the wait";
  sender.join();
  std::string got(buffer, arrival.count);
  // The pty may hand the four bytes over in two goes.
  while (got.size() < 4 && (arrival = port.ReadArrived(buffer, sizeof buffer, 5000)).count > 0)
    got.append(buffer, arrival.count);
  EXPECT_EQ(got, "late");
  EXPECT_FALSE(arrival.device_gone);
}

TEST_F(OpenPort, AWriteWritesTheWholeBlock) {
  // Far more than a pty buffers: the write has to wait for the reader.
  std::string block(300000, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    while (received.size() < block.size()) {
      ssize_t got = read(pty.master(), buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  EXPECT_TRUE(port.Write(block.data(), static_cast<std::uint32_t>(block.size())));
  reader.join();
  EXPECT_TRUE(received == block);
}

TEST(SerialPort, AClosedPortDoesNothingAndSaysSo) {
  SerialPort port;
  std::uint32_t count = 5;
  char byte = 0;
  EXPECT_FALSE(port.BytesWaiting(&count));
  EXPECT_EQ(port.Read(&byte, 1), 0u);
  EXPECT_FALSE(port.Write("x", 1));
  Arrival arrival = port.ReadArrived(&byte, 1, 1000000);  // returns at once
  EXPECT_TRUE(arrival.device_gone) << "no port, no device";
  port.DiscardInput();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST(Timing, SleepLastsItsWholeTimeThoughSignalsInterruptIt) {
  // A handler without SA_RESTART: each signal cuts the sleep's system call
  // short, and Sleep has to go on sleeping for the rest.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto start = std::chrono::steady_clock::now();
  os::Sleep(200);
  auto slept = std::chrono::steady_clock::now() - start;
  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(slept, std::chrono::milliseconds(200));
}

// The lock folders are world-writable: whatever sits under the port's lock
// name that is no regular file is no lock, and must neither hold the search
// (a FIFO would, until someone writes to it) nor refuse the open. A regular
// lock of a live process still refuses it.
TEST(OtherHolders, ALockThatIsNoRegularFileIsNoLockAndHoldsNothingUp) {
  TempDir locks;
  Pty pty;
  OtherProcess alive([] { return std::string(); });
  const std::string lock = locks / serial::posix::LockFileName(pty.slave());
  const std::string live = locks / "live-lock";
  WriteLock(live, alive.pid(), false);
  ASSERT_EQ(mkfifo((locks / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: not possible here
  } cases[] = {
      {"a FIFO", [&] { return mkfifo(lock.c_str(), 0600) == 0; }},
      {"a link to a live lock", [&] { return symlink(live.c_str(), lock.c_str()) == 0; }},
      {"a link to a FIFO", [&] { return symlink((locks / "fifo").c_str(), lock.c_str()) == 0; }},
      {"a folder", [&] { return mkdir(lock.c_str(), 0700) == 0; }},
      {"a socket",
       [&] {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, lock.c_str(), sizeof address.sun_path - 1);
         bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(fd);
         return made;
       }},
      {"a terminal's node", [&] { return mknod(lock.c_str(), S_IFCHR | 0600, makedev(5, 0)) == 0; }},
      {"garbage", [&] { return static_cast<bool>(std::ofstream(lock) << "\x01\xfe garbage " << alive.pid()); }},
      {"a number too large", [&] { return static_cast<bool>(std::ofstream(lock) << std::string(600, '9')); }},
      {"an empty file", [&] { return static_cast<bool>(std::ofstream(lock)); }},
  };
  const serial::posix::HolderSearch search = LocksIn(locks.path());
  OpenSearches open_searches(search);
  for (const Case& c : cases) {
    std::filesystem::remove(lock);
    if (!c.make()) {
      std::cout << "[   SKIP   ] " << c.name << ": cannot be made here: " << std::strerror(errno) << "\n";
      continue;
    }
    EXPECT_EQ(InAChildWithin(10, [&] { return HeldByAnotherProgram(pty.slave(), search) ? 1 : 0; }), 0) << c.name;
    EXPECT_EQ(InAChildWithin(10, [&] { return static_cast<int>(SerialPort().Open(pty.slave(), kReader)); }),
              static_cast<int>(OpenResult::kOpened))
        << c.name;
  }
  std::filesystem::remove(lock);
  WriteLock(lock, alive.pid(), false);
  EXPECT_TRUE(HeldByAnotherProgram(pty.slave(), search)) << "a regular lock of a live process";
  EXPECT_EQ(SerialPort().Open(pty.slave(), kReader), OpenResult::kBusy);
}

// minicom -D DIR/com3 locks LCK..com3; a program started on a by-id link
// locks under that link's name. Each is a lock on the device; a link to
// another device is not.
TEST(OtherHolders, ALockUnderTheNameOfALinkToTheDeviceHoldsIt) {
  TempDir dir;
  std::filesystem::create_directory(dir / "locks");
  std::filesystem::create_directory(dir / "ports");
  std::filesystem::create_directory(dir / "by-id");
  Pty pty;
  Pty other;
  ASSERT_EQ(symlink(pty.slave().c_str(), (dir / "ports/com3").c_str()), 0);
  ASSERT_EQ(symlink(other.slave().c_str(), (dir / "ports/com4").c_str()), 0);
  ASSERT_EQ(symlink("../ports/com3", (dir / "by-id/usb-Maker_Cable_A1-if00-port0").c_str()), 0);
  OtherProcess alive([] { return std::string(); });
  serial::posix::HolderSearch search = LocksIn(dir / "locks");
  search.link_dirs = {dir / "ports", dir / "by-id"};
  struct Case {
    const char* lock;
    bool holds;
  } cases[] = {
      {"LCK..com3", true},
      {"LCK..usb-Maker_Cable_A1-if00-port0", true},
      {"LCK..com4", false},
      {"LCK..ports", false},
  };
  for (const Case& c : cases) {
    WriteLock(dir / (std::string("locks/") + c.lock), alive.pid(), false);
    EXPECT_EQ(HeldByAnotherProgram(pty.slave(), search), c.holds) << c.lock;
    std::filesystem::remove(dir / (std::string("locks/") + c.lock));
  }
  // Opened by a link outside the folders: the link's own name counts too.
  ASSERT_EQ(symlink(pty.slave().c_str(), (dir / "chosen").c_str()), 0);
  WriteLock(dir / "locks/LCK..chosen", alive.pid(), false);
  EXPECT_TRUE(HeldByAnotherProgram(dir / "chosen", LocksIn(dir / "locks")));
  // The open looks in the port folder the reader was given.
  EnvPortDir env(dir / "ports");
  const std::vector<std::string> folders = serial::posix::SearchForOpen().link_dirs;
  EXPECT_NE(std::find(folders.begin(), folders.end(), std::filesystem::canonical(dir / "ports").string()),
            folders.end());
}

// A chroot or container with a devpts of its own has a pts/N of its own: a
// host process holding the host's pts/N holds another line. Played here by
// a child with a mount namespace of its own and a new devpts instance on
// /dev/pts, as a build chroot has.
TEST(OtherHolders, APtyOfAnotherDevptsInstanceIsAnotherLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a devpts instance of its own in a child";
  int probe = InAChildWithin(20, [] {
    if (int error = OwnMounts(); error != 0) return error;
    return mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") == 0 ? 0 : errno;
  });
  if (probe != 0)
    GTEST_SKIP() << "a devpts instance of its own cannot be mounted here: "
                 << (probe > 0 ? std::strerror(probe) : "the child did not end");
  Pty host;
  OtherProcess host_cat(Opens(host.slave()));
  ASSERT_TRUE(HeldByAnotherProgram(host.slave(), LocksIn("/nonexistent")));
  const int index = std::stoi(host.slave().substr(std::strlen("/dev/pts/")));
  // 0: as it should be; otherwise the step that failed.
  int result = InAChildWithin(60, [index] {
    if (OwnMounts() != 0 || mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) return 10;
    int master = -1;
    for (int i = 0; i <= index; ++i) {
      master = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
      if (master < 0 || unlockpt(master) != 0) return 11;
    }
    const std::string own = "/dev/pts/" + std::to_string(index);
    if (ptsname(master) != own) return 12;
    int keeper = open(own.c_str(), O_RDWR | O_NOCTTY);
    if (keeper < 0) return 13;
    const serial::posix::HolderSearch search = LocksIn("/nonexistent");
    if (HeldByAnotherProgram(own, search)) return 1;
    serial::posix::SetSearchForOpen(&search);
    SerialPort port;
    if (port.Open(own, kReader) != OpenResult::kOpened) return 2;
    port.Close();
    OtherProcess cat(Opens(own));
    return HeldByAnotherProgram(own, search) ? 0 : 3;
  });
  EXPECT_NE(result, 1) << "the host's holder of its pts/" << index << " was taken for one of this instance's";
  EXPECT_NE(result, 2) << "the open was refused";
  EXPECT_NE(result, 3) << "a holder on the same instance was missed";
  EXPECT_EQ(result, 0);
}

// A program that opens the line while the reader looks for other holders
// is seen: the marks are taken before the look. Found, the reader lifts
// them and leaves the line as it was.
TEST(SerialPort, TheMarksAreTakenBeforeTheLookForOtherHolders) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  Pty pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
  int unprivileged_during = -1;
  bool flock_free_during = true;
  std::unique_ptr<OtherProcess> comer;
  serial::posix::HolderSearch search = LocksIn("/nonexistent");
  search.on_start = [&] {
    unprivileged_during = OpensUnprivileged(pty.slave());
    int fd = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    flock_free_during = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    comer = std::make_unique<OtherProcess>(Opens(pty.slave()));
  };
  OpenSearches open_searches(search);
  SerialPort port;
  EXPECT_EQ(port.Open(pty.slave(), kReader), OpenResult::kBusy) << "the program that came during the look";
  EXPECT_EQ(unprivileged_during, 1) << "the exclusive mark was not taken before the look";
  EXPECT_FALSE(flock_free_during) << "the lock was not taken before the look";
  EXPECT_EQ(OpensUnprivileged(pty.slave()), 0) << "the mark stays after a refused open";
  int fd = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock stays after a refused open";
  close(fd);
  termios after;
  ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A stat through /proc/PID/fd/N follows the link to its file, and a file on
// a hung FUSE or NFS mount holds the stat. Played by a FUSE mount that
// never answers, in a mount namespace of a child's own, behind a process
// folder of the test's own: the descriptor that leads there is passed over,
// the one that leads to the line is still seen.
TEST(OtherHolders, ADescriptorOfAHungFileSystemHoldsNothingUp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a FUSE file system in a child";
  TempDir dir;
  std::filesystem::create_directories(dir / "mnt");
  std::filesystem::create_directories(dir / "proc/4242/fd");
  Pty pty;
  ASSERT_EQ(symlink((dir / "mnt/measurements.csv").c_str(), (dir / "proc/4242/fd/3").c_str()), 0);
  ASSERT_EQ(symlink(pty.slave().c_str(), (dir / "proc/4242/fd/4").c_str()), 0);
  const std::string mnt = dir / "mnt";
  int mounted = InAChildWithin(10, [&] {
    if (int error = OwnMounts(); error != 0) return error;
    int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) return errno;
    std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    return mount("q7test", mnt.c_str(), "fuse", 0, options.c_str()) == 0 ? 0 : errno;
  });
  if (mounted != 0)
    GTEST_SKIP() << "no FUSE mount here: " << (mounted > 0 ? std::strerror(mounted) : "the child did not end");
  serial::posix::HolderSearch search = LocksIn("/nonexistent");
  search.proc_dir = dir / "proc";
  // The FUSE server is the child itself, which never reads its requests.
  int held = InAChildWithin(10, [&] {
    OwnMounts();
    int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (fuse < 0 || mount("q7test", mnt.c_str(), "fuse", 0, options.c_str()) != 0) return 10;
    return HeldByAnotherProgram(pty.slave(), search) ? 1 : 0;
  });
  EXPECT_NE(held, -1) << "the search hung on the descriptor of the hung file system";
  EXPECT_EQ(held, 1) << "the descriptor of the line was not seen";
}

// A getty's line is root:tty with mode 620: the group tty may only write
// to it, and joining it gives no port. A group is named only where it may
// read and write.
TEST(PortNumbers, TheGroupIsNamedOnlyWhereItMayReadAndWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the test's line to another group";
  TempDir dir;
  Pty pty;
  ASSERT_EQ(symlink(pty.slave().c_str(), (dir / "com1").c_str()), 0);
  EnvPortDir env(dir.path());
  const group* tty = getgrnam("tty");
  const gid_t tty_gid = tty != nullptr ? tty->gr_gid : 5;
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout here";
  const gid_t dialout_gid = dialout->gr_gid;
  struct Case {
    gid_t group;
    mode_t mode;
    std::string named;
  } cases[] = {
      {tty_gid, 0620, ""},  // as a getty leaves its line
      {dialout_gid, 0660, "dialout"},
      {dialout_gid, 0640, ""},
      {dialout_gid, 0600, ""},
      {dialout_gid, 0666, "dialout"},
      {0, 0660, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chown(pty.slave().c_str(), static_cast<uid_t>(-1), c.group), 0);
    ASSERT_EQ(chmod(pty.slave().c_str(), c.mode), 0);
    std::string name = PortNumbers::Now().GroupOf(1);
    EXPECT_EQ(name, c.named) << "group " << c.group << ", mode " << std::oct << c.mode;
  }
}

// Bytes another program left in the line (a ">" of a prompt) are no reply
// to anything this program sends: dropped when the port opens.
TEST(SerialPort, InputThatWaitedBeforeTheOpenIsNotRead) {
  Pty pty;
  ASSERT_TRUE(pty.Send("Q7>stale"));
  pollfd there{pty.keeper(), POLLIN, 0};
  ASSERT_EQ(poll(&there, 1, 5000), 1) << "the bytes never reached the line";
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave(), kReader), OpenResult::kOpened) << port.LastErrorText();
  std::uint32_t count = 9;
  ASSERT_TRUE(port.BytesWaiting(&count));
  EXPECT_EQ(count, 0u) << "bytes from before the open are waiting";
  ASSERT_TRUE(pty.Send("new"));
  ASSERT_EQ(WaitingBytes(port, 3), 3u);
  char buffer[16] = {};
  EXPECT_EQ(std::string(buffer, port.Read(buffer, sizeof buffer)), "new");
}

// Root's stty on the open line (flow control, line editing, echo) would
// alter what comes: a check sets the line again, and says so once.
TEST_F(OpenPort, ALineAnotherProgramChangedIsSetAgainAndReadBack) {
  EXPECT_EQ(port.CheckLine(), serial::LineCheck::kAsSet);
  termios changed;
  ASSERT_EQ(tcgetattr(pty.keeper(), &changed), 0);
  changed.c_iflag |= IXON | ICRNL;
  changed.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty.keeper(), TCSANOW, &changed), 0);
  EXPECT_EQ(port.CheckLine(), serial::LineCheck::kSetAgain);
  termios now;
  ASSERT_EQ(tcgetattr(pty.keeper(), &now), 0);
  EXPECT_FALSE(now.c_iflag & (IXON | ICRNL));
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(port.CheckLine(), serial::LineCheck::kAsSet);
  pty.CloseMaster();
  EXPECT_EQ(port.CheckLine(), serial::LineCheck::kUnknown) << "a gone device has no settings to compare";
  port.Close();
  EXPECT_EQ(port.CheckLine(), serial::LineCheck::kUnknown);
}

// Outside the table of reasons the system's own words are kept: the scan
// neither calls such a port missing nor busy. A port that opened with the
// last descriptor is not taken for free because the search for its other
// holders (the line held by cat here) had none left to look with.
TEST(SerialPort, ARefusalOfTheSystemsOwnKeepsItsWords) {
  Pty pty;
  OtherProcess cat(Opens(pty.slave()));
  struct Case {
    const char* name;
    int error;
    std::function<OpenResult(SerialPort&, std::string*)> open;
  } cases[] = {
      // Opened for writing while it runs: ETXTBSY.
      {"a running program", ETXTBSY,
       [](SerialPort& port, std::string*) { return port.Open("/proc/self/exe", kReader); }},
      {"no descriptor left", EMFILE,
       [&pty](SerialPort& port, std::string*) {
         rlimit few{16, 16};
         if (setrlimit(RLIMIT_NOFILE, &few) != 0) return OpenResult::kOpened;
         while (dup(0) >= 0) {
         }
         return port.Open(pty.slave(), kReader);
       }},
      {"one descriptor left: the port's, none to look for holders with", EMFILE,
       [&pty](SerialPort& port, std::string*) {
         rlimit few{16, 16};
         if (setrlimit(RLIMIT_NOFILE, &few) != 0) return OpenResult::kOpened;
         int last = -1;
         for (int fd; (fd = dup(0)) >= 0;) last = fd;
         close(last);
         return port.Open(pty.slave(), kReader);
       }},
  };
  for (const Case& c : cases) {
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    int result = InAChildWithin(10, [&] {
      SerialPort port;
      OpenResult r = c.open(port, nullptr);
      std::string text = port.LastErrorText();
      if (write(said[1], text.data(), text.size()) < 0) return 100;
      return static_cast<int>(r);
    });
    close(said[1]);
    char buffer[256] = {};
    ssize_t n = read(said[0], buffer, sizeof buffer - 1);
    close(said[0]);
    EXPECT_EQ(result, static_cast<int>(OpenResult::kFailed)) << c.name;
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), std::strerror(c.error)) << c.name;
  }
}
