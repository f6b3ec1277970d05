// The serial link: opening, writing and the receive poll, over real ptys.
#include "comm/serial_link.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/testing/serial_link_testing.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The user's side of the link's errors: what they were told, in order.
class RecordingReporter : public LinkReporter {
 public:
  explicit RecordingReporter(SerialLink& link) : link_(link) { link.ReportTo(this); }
  ~RecordingReporter() override { link_.ReportTo(nullptr); }
  std::vector<LinkError> errors;
  // Runs while the error is "on screen", before the user answers it.
  std::function<void()> while_shown;
  void ShowLinkError(LinkError error) override {
    errors.push_back(error);
    if (while_shown) while_shown();
  }

 private:
  SerialLink& link_;
};

// Polls until bytes came or the time is over.
PollResult PollUntilReceived(SerialLink& link) {
  for (int i = 0; i < 100; ++i) {
    PollResult r = link.ReceivePoll();
    if (r != PollResult::kNothing) return r;
    std::this_thread::sleep_for(5ms);
  }
  return PollResult::kNothing;
}

// The text ends inside the buffer, and the next byte goes where the text
// ends (or, once the position started over, at the start).
bool Terminated(const SerialLink& link) {
  return link.ReplyLength() < kComBufSize && (link.ReplyLength() == 0 || link.Reply()[link.ReplyLength()] == 0) &&
         std::memchr(link.Reply(), 0, kComBufSize) != nullptr;
}

}  // namespace

TEST(SerialLink, APollWithNoPortOrNothingWaitingChangesNothing) {
  SerialLink link;
  SerialLinkTesting::AppendToComBuf(link, "previous", 8);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kNothing);
  Pty pty;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kNothing);
  EXPECT_STREQ(link.Reply(), "previous");
  EXPECT_EQ(link.ReplyLength(), 8u);
}

TEST(SerialLink, TwoPollsAppendInOrderAndKeepTheTextTerminated) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  SerialLinkTesting::AppendToComBuf(link, "xxxxxxxxxx", 10);
  link.ResetReply(ReplyReset::kPositionOnly);
  ASSERT_TRUE(pty.Send("ab"));
  ASSERT_EQ(PollUntilReceived(link), PollResult::kReceived);
  ASSERT_TRUE(pty.Send(std::string("\0d", 2)));
  ASSERT_EQ(PollUntilReceived(link), PollResult::kReceived);
  EXPECT_EQ(link.ReplyLength(), 4u);
  EXPECT_EQ(std::string(link.Reply(), 5), std::string("ab\0d\0", 5));

  // A reset that leaves byte 0 alone, and no reply: the old text stays.
  link.ResetReply(ReplyReset::kPositionOnly);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kNothing);
  EXPECT_STREQ(link.Reply(), "ab");
  // The other reset empties the text at once.
  link.ResetReply(ReplyReset::kEmptyText);
  EXPECT_STREQ(link.Reply(), "");
  EXPECT_EQ(link.ReplyLength(), 0u);
}

TEST(SerialLink, AGoneDeviceIsReportedByEveryPollAndActsOnNoCount) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  SerialLinkTesting::AppendToComBuf(link, "kept", 4);
  pty.CloseMaster();
  EXPECT_TRUE(link.DeviceGone());
  EXPECT_EQ(link.ReceivePoll(), PollResult::kDeviceGone);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kDeviceGone) << "the caller closes the port, not the poll";
  EXPECT_TRUE(link.PortOpen());
  char byte = 0;
  serial::Arrival arrival = link.ReadArrived(&byte, 1, 5000);
  EXPECT_TRUE(arrival.device_gone) << "a download sees the same";
  EXPECT_EQ(arrival.count, 0u);
  EXPECT_STREQ(link.Reply(), "kept");
}

TEST(SerialLink, OpensWithTheInstrumentsLineSettingsAsTheOtherSideReadsThem) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.keeper(), &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B19200);
  EXPECT_EQ(cfgetospeed(&tio), B19200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(tio.c_cflag & CSTOPB) << "two stop bits";
  EXPECT_FALSE(tio.c_cflag & PARENB) << "no parity";
  EXPECT_FALSE(tio.c_cflag & CRTSCTS) << "no hardware flow control";
  EXPECT_TRUE(tio.c_cflag & CLOCAL);
  EXPECT_TRUE(tio.c_cflag & CREAD);
  EXPECT_FALSE(tio.c_cflag & HUPCL);
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF)) << "no XON/XOFF";
  EXPECT_FALSE(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) << "no translation of received bytes";
  EXPECT_FALSE(tio.c_oflag & OPOST) << "no translation of sent bytes";
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) << "raw";
}

TEST(SerialLink, AnOpenPortIsHeldAloneAndReleasedWhenTheLinkGoes) {
  Pty pty;
  {
    SerialLink link;
    ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
    SerialLink second;
    EXPECT_EQ(second.OpenComPort(pty.slave().c_str()), -1);
    EXPECT_FALSE(second.PortOpen());
    EXPECT_TRUE(second.LastOpenRefusedAsBusy()) << "held by another: the scan names such ports";
    // Opening over the open port would lose it.
    Pty other;
    EXPECT_EQ(link.OpenComPort(other.slave().c_str()), -1);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_FALSE(link.LastOpenRefusedAsBusy()) << "its own open port is no other program's";
    ASSERT_TRUE(other.Send("x"));
    char byte = 0;
    serial::Arrival arrival = link.ReadArrived(&byte, 1, 20);
    EXPECT_FALSE(arrival.device_gone);
    EXPECT_EQ(arrival.count, 0u) << "the link still reads the first port";
  }
  SerialLink next;
  EXPECT_EQ(next.OpenComPort(pty.slave().c_str()), 0);
}

// Root passes the tty's exclusive mark: another user is nobody, in a child.
TEST(SerialLink, TheLinksPortRefusesOtherUsersUntilTheLinkGoes) {
  if (!UnprivilegedOpenIsPossible()) GTEST_SKIP() << "needs root, to open as another user (nobody) in a child";
  Pty pty;
  {
    SerialLink link;
    ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
    EXPECT_EQ(OpensUnprivileged(pty.slave()), 1);
  }
  EXPECT_EQ(OpensUnprivileged(pty.slave()), 0) << "the link's end must release the port";
}

TEST(SerialLink, ADeviceLostWhileTheBoundsBoxWaitsIsReportedAsTheBoxCloses) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  // No poll runs while the box waits; the cable is pulled meanwhile.
  RecordingReporter user(link);
  user.while_shown = [&] { pty.CloseMaster(); };
  PollResult last = PollResult::kNothing;
  for (int sent = 0; sent < 31000 && last != PollResult::kDeviceGone; sent += 1000) {
    if (!pty.Send(std::string(1000, 'x'))) break;
    last = PollUntilReceived(link);
  }
  EXPECT_EQ(last, PollResult::kDeviceGone) << "the poll that showed the box must say the device is gone";
  EXPECT_EQ(user.errors, std::vector<LinkError>{LinkError::kBufferBounds});
}

TEST(SerialLink, WritingWithoutAPortTellsTheUserAndWithOneAlwaysSucceeds) {
  SerialLink link;
  RecordingReporter user(link);
  EXPECT_FALSE(link.SendCommand("MN"));
  EXPECT_EQ(user.errors, std::vector<LinkError>{LinkError::kNoPort});

  Pty pty;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  EXPECT_TRUE(link.SendCommand("MN"));
  char got[8] = {};
  EXPECT_EQ(read(pty.master(), got, sizeof got), 2);
  EXPECT_STREQ(got, "MN");
  pty.CloseMaster();
  EXPECT_TRUE(link.SendCommand("MN")) << "a failed write is not detected";
  link.ClosePort();
  EXPECT_EQ(user.errors.size(), 1u) << "nothing more to tell";
}

TEST(SerialLink, OpeningAMissingDeviceFailsSilently) {
  TempDir dir;
  SerialLink link;
  RecordingReporter user(link);
  EXPECT_EQ(link.OpenComPort((dir / "none").c_str()), -1);
  EXPECT_FALSE(link.PortOpen());
  EXPECT_FALSE(link.LastOpenRefusedAsBusy()) << "missing is not busy";
  EXPECT_TRUE(user.errors.empty());
}

TEST(SerialLink, NoAppendEverWritesPastTheBufferAndTheUserIsWarnedOnce) {
  SerialLink link;
  RecordingReporter user(link);
  std::string block(10000, 'z');
  for (std::uint32_t size : {1u, 4095u, 10000u, 9999u, 7u}) {
    for (int i = 0; i < 12; ++i) {
      SerialLinkTesting::AppendToComBuf(link, block.data(), size);
      ASSERT_TRUE(Terminated(link)) << size;
      ASSERT_LT(link.ReplyLength(), kComBufSize - 10) << size;
    }
  }
  EXPECT_FALSE(user.errors.empty());
  for (LinkError error : user.errors) EXPECT_EQ(error, LinkError::kBufferBounds);
}

// Root's stty on the open line between commands: the next command goes over
// the line as it was set, and a look after it tells that the line changed
// since the command, so that no download of that time is called done.
TEST(SerialLink, ALineChangedByAnotherProgramIsSetAgainBeforeTheNextCommandAndRemembered) {
  Pty pty;
  SerialLink link;
  RecordingReporter user(link);
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  auto change = [&pty] {
    termios tio{};
    tcgetattr(pty.keeper(), &tio);
    tio.c_iflag |= IXON | ICRNL;
    tio.c_lflag |= ICANON | ECHO;
    return tcsetattr(pty.keeper(), TCSANOW, &tio) == 0;
  };
  ASSERT_TRUE(change());
  ASSERT_TRUE(link.SendCommand("ML"));
  termios now{};
  ASSERT_EQ(tcgetattr(pty.keeper(), &now), 0);
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO)) << "the command went over a line in line-editing mode";
  EXPECT_FALSE(now.c_iflag & (IXON | ICRNL));
  EXPECT_TRUE(link.LineKeptSinceCommand()) << "set again before the command: its reply is sound";
  // Raw again: a reply with a line end and an XOFF comes through as sent.
  ASSERT_TRUE(pty.Send("1\r\x13\n"));
  ASSERT_EQ(PollUntilReceived(link), PollResult::kReceived);
  EXPECT_EQ(std::string(link.Reply(), link.ReplyLength()), "1\r\x13\n");

  ASSERT_TRUE(change());
  link.CheckLine();
  ASSERT_EQ(tcgetattr(pty.keeper(), &now), 0);
  EXPECT_FALSE(now.c_lflag & ICANON) << "a look between commands sets the line again too";
  EXPECT_FALSE(link.LineKeptSinceCommand()) << "changed during the command's reply";
  EXPECT_FALSE(link.LineKeptSinceCommand()) << "and so it stays until the next command";
  ASSERT_TRUE(link.SendCommand("MN"));
  EXPECT_TRUE(link.LineKeptSinceCommand());
  EXPECT_TRUE(user.errors.empty()) << "a line set again is nothing to tell";
}

// The system's own refusal (no descriptor left) is no busy port, and no
// box: the scan moves on and names it with the system's words.
TEST(SerialLink, AnOpenTheSystemRefusedIsNeitherBusyNorMissingAndKeepsItsWords) {
  Pty pty;
  pid_t child = fork();
  if (child == 0) {
    SerialLink link;
    RecordingReporter user(link);
    rlimit few{16, 16};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(10);
    while (dup(0) >= 0) {
    }
    if (link.OpenComPort(pty.slave().c_str()) != -1) _exit(1);
    if (!link.LastOpenFailed() || link.LastOpenRefusedAsBusy()) _exit(2);
    if (link.OpenFailureText() != std::strerror(EMFILE)) _exit(3);
    _exit(user.errors.empty() ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
