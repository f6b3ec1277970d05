// The Windows serial calls against real pseudo-terminals.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/port_errors.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "win32/port_names.h"
#include "win32/win32api.h"

using testing_support::kErrorNoSuchPort;
using testing_support::kErrorPortHeldElsewhere;
using testing_support::OpensUnprivileged;
using testing_support::Pty;
using testing_support::TempDir;
using testing_support::UnprivilegedOpenIsPossible;

namespace {

// Share mode 0 asks for the port alone. The name may be a COM name or a device path; on failure
// the caller gets INVALID_HANDLE_VALUE and can ask GetLastError for the reason.
HANDLE OpenExclusive(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The settings the reader applies.
void ConfigureAsReader(HANDLE h) {
  DCB dcb;
  // The state is read first so that fields not set below keep the port's own values. A failed
  // ASSERT leaves this helper, not the test that called it.
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = 19200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fParity = false;
  dcb.fBinary = true;
  dcb.fNull = false;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fOutX = false;
  dcb.fInX = false;
  ASSERT_TRUE(SetCommState(h, &dcb)) << Win32LastErrorText();
}

// Bytes sent from the other side take a moment to arrive, so the count is polled, 200 times 5 ms
// or about a second at most. A shortfall is returned as it stands, and a failed ClearCommError
// gives the largest DWORD, which matches no count expected here.
DWORD WaitingBytes(HANDLE h, std::size_t expected) {
  COMSTAT status{};
  for (int i = 0; i < 200; ++i) {
    if (!ClearCommError(h, nullptr, &status)) return static_cast<DWORD>(-1);
    if (status.cbInQue >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status.cbInQue;
}

// Names the folder of ports for as long as the object lives. The environment belongs to the whole
// process, so the variable is removed at the end of the scope for the tests that follow.
class EnvPortDir {
 public:
  explicit EnvPortDir(const std::string& dir) { setenv("Q7READER_PORT_DIR", dir.c_str(), 1); }
  ~EnvPortDir() { unsetenv("Q7READER_PORT_DIR"); }
};

}  // namespace

TEST(PortNames, ComNamesAndTheirNumbers) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"\\\\.\\COM1", 1},
      {"\\\\.\\COM255", 255},
      {"COM3", 3},
      {"com12", 12},
      {"\\\\.\\COM256", 0},
      {"\\\\.\\COM0", 0},
      {"COM007", 0},
      {"\\\\.\\COM", 0},
      {"COM1x", 0},
      {"COM-1", 0},
      {"", 0},
      {"/dev/ttyS0", 0},
      {"\\\\.\\COM99999999999", 0},
  };
  // Numbers run from 1 to 255, with or without the device prefix and in either case; 0 means no
  // port. Leading zeros, signs and trailing characters are refused, and a number too long for an
  // int must not wrap round into the range.
  for (const Case& c : cases) EXPECT_EQ(win32::PortNumberFromName(c.name), c.number) << c.name;
}

TEST(PortNames, PortDirectoryMapsEveryNumberAndNothingElse) {
  TempDir dir;
  EnvPortDir env(dir.path());
  // The folder's entries are in lower case and without the prefix: COM1 becomes com1.
  EXPECT_EQ(win32::ResolveDeviceName("\\\\.\\COM1"), dir / "com1");
  EXPECT_EQ(win32::ResolveDeviceName("\\\\.\\COM255"), dir / "com255");
  EXPECT_EQ(win32::DevicePathForPort(256), "");
  EXPECT_EQ(win32::DevicePathForPort(0), "");
  // A name that is no COM name passes through unchanged, even with a port folder set.
  EXPECT_EQ(win32::ResolveDeviceName("/dev/null"), "/dev/null");
}

// Set but empty is no folder: the machine's own serial devices are the
// ports, as when it is unset (never /com1 at the root).
TEST(PortNames, AnEmptyPortFolderIsTakenAsUnset) {
  // Which devices exist depends on the machine, so the answers without the variable are recorded
  // first and serve as the expected ones.
  std::vector<std::string> unset;
  for (int n = 1; n <= 3; ++n) unset.push_back(win32::DevicePathForPort(n));
  EnvPortDir env("");
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(win32::DevicePathForPort(n), unset[static_cast<size_t>(n) - 1]) << "COM" << n;
    EXPECT_NE(win32::DevicePathForPort(n), "/com" + std::to_string(n));
  }
}

TEST(PortNames, ARelativePortFolderKeepsNamingTheSamePortsWhenTheWorkingDirectoryChanges) {
  TempDir work;
  std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::create_directory(work / "ports");
  std::filesystem::create_directory(work / "elsewhere");
  std::filesystem::current_path(work.path());
  {
    EnvPortDir env("ports");
    // Resolved while "ports" still lies below the working directory. After the move the same name
    // has to give the same absolute path, although "elsewhere" holds no such folder.
    std::string before = win32::ResolveDeviceName("\\\\.\\COM5");
    std::filesystem::current_path(work / "elsewhere");  // as the save dialog does
    EXPECT_EQ(win32::ResolveDeviceName("\\\\.\\COM5"), before);
    EXPECT_EQ(before, std::filesystem::canonical(work / "ports").string() + "/com5");
  }
  // Back to the start before the temporary folder, declared earlier, is removed.
  std::filesystem::current_path(start);
}

TEST(PortNames, DevicesAreNumberedSerialThenUsbThenAcmInNumericOrder) {
  TempDir dev;
  // Created out of order, so the sorting has to come from the listing. By number ttyS10 follows
  // ttyS1 and ttyUSB2 precedes ttyUSB10, which a comparison as text would reverse. Names without a
  // number after a known prefix, such as ttySX and tty0, are left out.
  for (const char* name : {"ttyS10", "ttyACM0", "ttyUSB10", "ttyS1", "ttyUSB2", "ttyS0", "tty0", "ttySX", "null"})
    std::ofstream(dev / name);
  std::vector<std::string> expected = {dev / "ttyS0",   dev / "ttyS1",    dev / "ttyS10",
                                       dev / "ttyUSB2", dev / "ttyUSB10", dev / "ttyACM0"};
  EXPECT_EQ(win32::ListSerialDevices(dev.path()), expected);
}

TEST(SerialPort, SettingsAreAppliedAndReadBackFromTheOtherSide) {
  Pty pty;
  TempDir dir;
  EnvPortDir env(dir.path());
  // The link makes the pty reachable as COM5, so the port is opened by name through the folder, as
  // a user's choice would be.
  ASSERT_EQ(symlink(pty.slave().c_str(), (dir / "com5").c_str()), 0);
  HANDLE h = OpenExclusive("\\\\.\\COM5");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Win32LastErrorText();
  DCB before;
  ASSERT_TRUE(GetCommState(h, &before));
  ConfigureAsReader(h);

  termios seen;
  ASSERT_EQ(tcgetattr(pty.master(), &seen), 0);  // a pty master reports the slave's settings
  EXPECT_EQ(cfgetospeed(&seen), B19200);
  EXPECT_EQ(cfgetispeed(&seen), B19200);
  EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_FALSE(seen.c_cflag & (PARENB | CRTSCTS | HUPCL));
  // Compared with the whole mask, because either bit alone would already make the plain test true.
  EXPECT_TRUE((seen.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD));
  // Any of these flags would change or swallow received bytes: ICRNL turns CR into LF, and IXON
  // takes the XON and XOFF characters out of the data.
  EXPECT_FALSE(seen.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK));
  EXPECT_FALSE(seen.c_oflag & OPOST);
  EXPECT_FALSE(seen.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));

  DCB after;
  ASSERT_TRUE(GetCommState(h, &after));
  EXPECT_EQ(after.BaudRate, 19200u);
  EXPECT_EQ(after.StopBits, TWOSTOPBITS);
  // What the reader does not change keeps what was read.
  EXPECT_EQ(after.XonChar, before.XonChar);
  EXPECT_EQ(after.XoffChar, before.XoffChar);
  EXPECT_EQ(after.fOutxCtsFlow, before.fOutxCtsFlow);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(SerialPort, UnsupportedSettingsFail) {
  Pty pty;
  HANDLE h = OpenExclusive(pty.slave());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  // A copy of the port's own settings with one field changed, so that field is the cause of the
  // failure. 12345 is no standard termios rate, and the 9 data bits below exceed the 8 that
  // termios offers at most.
  DCB odd_rate = dcb;
  odd_rate.BaudRate = 12345;
  EXPECT_FALSE(SetCommState(h, &odd_rate));
  DCB odd_size = dcb;
  odd_size.ByteSize = 9;
  EXPECT_FALSE(SetCommState(h, &odd_size));
  CloseHandle(h);
}

TEST(SerialPort, AnOpenPortIsRefusedToASecondOpenerHereAndInAnotherProcess) {
  Pty pty;
  HANDLE first = OpenExclusive(pty.slave());
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenExclusive(pty.slave()), INVALID_HANDLE_VALUE);

  // The other process runs as root here too: flock holds where TIOCEXCL does not.
  pid_t child = fork();
  // The child leaves through _exit, so it neither runs the test program's exit handlers nor
  // flushes output buffers copied from the parent.
  if (child == 0) _exit(OpenExclusive(pty.slave()) == INVALID_HANDLE_VALUE ? 0 : 1);
  int status = 0;
  // Besides giving the result, waiting makes sure the child is gone before the port is closed
  // below. Its inherited copy of the descriptor could otherwise keep the lock held.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process opened the port";

  // Refused once more just before GetLastError, so that the error read belongs to this open and
  // not to a call in between.
  EXPECT_EQ(OpenExclusive(pty.slave()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), kErrorPortHeldElsewhere) << "as Windows answers for a port open elsewhere";
  if (UnprivilegedOpenIsPossible()) {
    EXPECT_EQ(OpensUnprivileged(pty.slave()), 1) << "the exclusive mark binds users";
  }

  ASSERT_TRUE(CloseHandle(first));
  if (UnprivilegedOpenIsPossible()) {
    EXPECT_EQ(OpensUnprivileged(pty.slave()), 0) << "closing must lift the mark";
  }
  HANDLE again = OpenExclusive(pty.slave());
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "closing must release the port";
  CloseHandle(again);
}

// A pty opened and configured as the reader does it.
class ConfiguredPort : public ::testing::Test {
 protected:
  // A fatal failure here, also one inside ConfigureAsReader, keeps the test body from running.
  // TearDown still runs and may then get INVALID_HANDLE_VALUE, which CloseHandle answers with
  // false.
  void SetUp() override {
    h = OpenExclusive(pty.slave());
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Win32LastErrorText();
    ConfigureAsReader(h);
  }
  void TearDown() override { CloseHandle(h); }
  Pty pty;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(ConfiguredPort, WaitingBytesAreCountedAndReadAtOnce) {
  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &status));
  EXPECT_EQ(status.cbInQue, 0u);

  // The length is given because the text contains a zero byte, at which a plain C string would
  // end. CR, LF, 0 and FF are bytes a terminal's input processing may alter, so they show whether
  // the line is raw.
  std::string bytes("MN\r\n\0\xff>", 7);
  ASSERT_TRUE(pty.Send(bytes));
  ASSERT_EQ(WaitingBytes(h, bytes.size()), bytes.size());
  char buffer[16] = {};
  DWORD got = 0;
  auto start = std::chrono::steady_clock::now();
  // The exact number waiting is asked for, so the read has nothing to wait for and must be back
  // well within 100 ms.
  ASSERT_TRUE(ReadFile(h, buffer, static_cast<DWORD>(bytes.size()), &got, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(std::string(buffer, got), bytes);
}

TEST_F(ConfiguredPort, AGoneDeviceFailsClearCommErrorAndWaitCommInput) {
  pty.CloseMaster();
  COMSTAT status{};
  // A value no real count would give here, to show that the failed call leaves the structure
  // untouched.
  status.cbInQue = 77;
  EXPECT_FALSE(ClearCommError(h, nullptr, &status));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(status.cbInQue, 77u) << "a failed call reports no count";
  EXPECT_FALSE(WaitCommInput(h, 1));
}

TEST_F(ConfiguredPort, WaitCommInputReturnsWhenBytesArriveOrAfterItsTime) {
  auto start = std::chrono::steady_clock::now();
  // With nothing sent, the wait has to last its full time before it answers false. The 5000 ms
  // below are a limit: bytes that have arrived end the wait early.
  EXPECT_FALSE(WaitCommInput(h, 20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  ASSERT_TRUE(pty.Send("x"));
  EXPECT_TRUE(WaitCommInput(h, 5000));
}

TEST_F(ConfiguredPort, WriteFileWritesTheWholeBlock) {
  // Far more than a pty buffers: the write has to wait for the reader.
  std::string block(300000, '\0');
  // As 31 is odd, the pattern runs through all 256 byte values before it repeats, so a lost,
  // altered or misplaced byte shows in the comparison.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
  std::string received;
  // Started before the write, which cannot finish until someone empties the pty's buffer. The join
  // after the write comes before received is read, so the two threads do not touch it at once.
  std::thread reader([&] {
    char buffer[8192];
    while (received.size() < block.size()) {
      ssize_t got = read(pty.master(), buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
  reader.join();
  EXPECT_EQ(written, block.size());
  // Compared inside EXPECT_TRUE, so that a failure does not print both blocks of 300000 bytes.
  EXPECT_TRUE(received == block);
}

TEST(SerialPort, PathsThatAreNoSerialLineOpenButHaveNoState) {
  TempDir dir;
  std::ofstream(dir / "plain.txt") << "not a port";
  std::vector<std::string> paths{dir / "plain.txt", dir / "fifo"};
  // Nobody holds the other end of this fifo, so the open below must not wait for one.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A character device that is no tty, of this test's own: the open locks
  // it, and a shared node such as /dev/null may be locked by anyone.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    paths.push_back(dir / "null");
  else
    std::printf("[ SKIPPED  ] the character-device case: mknod is not allowed here (%s)\n", std::strerror(errno));
  for (const std::string& path : paths) {
    HANDLE h = OpenExclusive(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DCB dcb;
    // The open succeeds for these paths; it is asking for the serial settings that tells them from
    // a port.
    EXPECT_FALSE(GetCommState(h, &dcb)) << path;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << path;
    CloseHandle(h);
  }
}

TEST(SerialPort, MissingDevicesAndInvalidHandlesFail) {
  TempDir dir;
  EnvPortDir env(dir.path());
  // The port folder is empty, so COM7 resolves to a file that does not exist, and the error is the
  // same as for the missing path given directly below.
  EXPECT_EQ(OpenExclusive("\\\\.\\COM7"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), kErrorNoSuchPort);
  EXPECT_EQ(OpenExclusive(dir / "nothing"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), kErrorNoSuchPort);
  DCB dcb;
  EXPECT_FALSE(GetCommState(INVALID_HANDLE_VALUE, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClearCommError(INVALID_HANDLE_VALUE, nullptr, nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Timing, SleepLastsItsWholeTimeThoughSignalsInterruptIt) {
  // A handler without SA_RESTART: each signal cuts the sleep's system call
  // short, and Sleep has to go on sleeping for the rest.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  // The signals have to hit the thread that sleeps. One sent to the process as a whole could be
  // delivered to the interrupter instead.
  pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      // Every 10 ms or so, about twenty times during the sleep. A Sleep that gave up at the first
      // signal would be back long before 200 ms.
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto start = std::chrono::steady_clock::now();
  Sleep(200);
  auto slept = std::chrono::steady_clock::now() - start;
  // The order matters: the interrupter is stopped and joined before the old handler returns,
  // because a SIGUSR1 under the default action would end the process.
  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(slept, std::chrono::milliseconds(200));
}
