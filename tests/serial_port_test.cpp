// The serial port and the COM numbers against real pseudo-terminals.
#include "serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/sleep.h"
#include "serial/exclusive_marks.h"
#include "serial/port_numbers.h"
#include "serial/posix/serial_devices.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

using serial::LineSettings;
using serial::OpenResult;
using serial::PortNumbers;
using serial::SerialPort;
using testing_support::OpensUnprivileged;
using testing_support::Pty;
using testing_support::TempDir;

namespace {

// The settings the reader asks for.
const LineSettings kReader{};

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

constexpr const char* kNeedsRoot = "needs root, to open as another user (nobody) in a child";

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

TEST(SerialPort, SettingsTheLineCannotTakeAreRefusedAndLeaveThePortClosed) {
  Pty pty;
  LineSettings odd_rate;
  odd_rate.baud_rate = 12345;
  LineSettings odd_size;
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
  EXPECT_EQ(first.Open(pty.slave(), kReader), OpenResult::kBusy) << "an open port is never opened over";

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
  auto start = std::chrono::steady_clock::now();
  port.WaitForInput(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(OpenPort, AWaitReturnsWhenBytesArriveOrAfterItsTime) {
  auto start = std::chrono::steady_clock::now();
  port.WaitForInput(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Send("x");
  });
  start = std::chrono::steady_clock::now();
  port.WaitForInput(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  sender.join();
  EXPECT_EQ(WaitingBytes(port, 1), 1u) << "the wait takes nothing";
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
  port.WaitForInput(1000000);  // returns at once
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
