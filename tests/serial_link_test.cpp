// The serial link: opening, writing and the receive poll, over real ptys.
#include "comm/serial_link.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/boxes.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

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
  return link.ComBufPointer < kComBufSize && (link.ComBufPointer == 0 || link.ComBuf[link.ComBufPointer] == 0) &&
         std::memchr(link.ComBuf, 0, kComBufSize) != nullptr;
}

}  // namespace

TEST(SerialLink, APollWithNoPortOrNothingWaitingChangesNothing) {
  SerialLink link;
  std::strcpy(link.ComBuf, "previous");
  link.ComBufPointer = 3;
  EXPECT_EQ(link.ReceivePoll(), PollResult::kNothing);
  Pty pty;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kNothing);
  EXPECT_STREQ(link.ComBuf, "previous");
  EXPECT_EQ(link.ComBufPointer, 3u);
}

TEST(SerialLink, TwoPollsAppendInOrderAndKeepTheTextTerminated) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  std::memset(link.ComBuf, 'x', 10);
  ASSERT_TRUE(pty.Send("ab"));
  ASSERT_EQ(PollUntilReceived(link), PollResult::kReceived);
  ASSERT_TRUE(pty.Send(std::string("\0d", 2)));
  ASSERT_EQ(PollUntilReceived(link), PollResult::kReceived);
  EXPECT_EQ(link.ComBufPointer, 4u);
  EXPECT_EQ(std::string(link.ComBuf, 5), std::string("ab\0d\0", 5));

  // A reset that leaves byte 0 alone, and no reply: the old text stays.
  link.ComBufPointer = 0;
  EXPECT_EQ(link.ReceivePoll(), PollResult::kNothing);
  EXPECT_STREQ(link.ComBuf, "ab");
}

TEST(SerialLink, AGoneDeviceIsReportedByEveryPollAndActsOnNoCount) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  std::strcpy(link.ComBuf, "kept");
  pty.CloseMaster();
  EXPECT_TRUE(link.DeviceGone());
  EXPECT_EQ(link.ReceivePoll(), PollResult::kDeviceGone);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kDeviceGone) << "the caller closes the port, not the poll";
  EXPECT_STREQ(link.ComBuf, "kept");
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
    EXPECT_EQ(second.ComHandle, INVALID_HANDLE_VALUE);
    if (UnprivilegedOpenIsPossible()) {
      EXPECT_EQ(OpensUnprivileged(pty.slave()), 1);
    }
  }
  if (UnprivilegedOpenIsPossible()) {
    EXPECT_EQ(OpensUnprivileged(pty.slave()), 0) << "the link's end must release the port";
  }
  SerialLink next;
  EXPECT_EQ(next.OpenComPort(pty.slave().c_str()), 0);
}

TEST(SerialLink, ADeviceLostWhileTheBoundsBoxWaitsIsReportedAsTheBoxCloses) {
  Pty pty;
  SerialLink link;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  // No poll runs while the box waits; the cable is pulled meanwhile.
  QTimer unplug_then_ok;
  QObject::connect(&unplug_then_ok, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        pty.CloseMaster();
        box->button(QMessageBox::Ok)->click();
      }
  });
  unplug_then_ok.start(20);
  PollResult last = PollResult::kNothing;
  for (int sent = 0; sent < 31000 && last != PollResult::kDeviceGone; sent += 1000) {
    if (!pty.Send(std::string(1000, 'x'))) break;
    last = PollUntilReceived(link);
  }
  EXPECT_EQ(last, PollResult::kDeviceGone) << "the poll that showed the box must say the device is gone";
}

TEST(SerialLink, WritingWithoutAPortTellsTheUserAndWithOneAlwaysSucceeds) {
  BoxAnswerer boxes;
  SerialLink link;
  EXPECT_FALSE(link.SendCommand("MN"));
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].text, "ERROR, No commport.");
  EXPECT_EQ(boxes.seen()[0].caption, "");

  Pty pty;
  ASSERT_EQ(link.OpenComPort(pty.slave().c_str()), 0);
  EXPECT_TRUE(link.SendCommand("MN"));
  char got[8] = {};
  EXPECT_EQ(read(pty.master(), got, sizeof got), 2);
  EXPECT_STREQ(got, "MN");
  pty.CloseMaster();
  EXPECT_TRUE(link.SendCommand("MN")) << "a failed write is not detected";
  link.ClosePort();
  EXPECT_EQ(boxes.seen().size(), 1u);
}

TEST(SerialLink, OpeningAMissingDeviceFailsSilently) {
  BoxAnswerer boxes;
  TempDir dir;
  SerialLink link;
  EXPECT_EQ(link.OpenComPort((dir / "none").c_str()), -1);
  EXPECT_EQ(link.ComHandle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(boxes.seen().empty());
}

TEST(SerialLink, NoAppendEverWritesPastTheBufferAndTheUserIsWarnedOnce) {
  BoxAnswerer boxes;
  SerialLink link;
  std::string block(10000, 'z');
  for (DWORD size : {1u, 4095u, 10000u, 9999u, 7u}) {
    for (int i = 0; i < 12; ++i) {
      link.AppendToComBuf(block.data(), size);
      ASSERT_TRUE(Terminated(link)) << size;
      ASSERT_LT(link.ComBufPointer, kComBufSize - 10) << size;
    }
  }
  // A wrong position set from outside must not lead past the end either.
  link.ComBufPointer = 4000000000u;
  link.AppendToComBuf(block.data(), 10000);
  EXPECT_TRUE(Terminated(link));
  EXPECT_FALSE(boxes.seen().empty());
  for (const SeenBox& box : boxes.seen()) EXPECT_EQ(box.text, "ERROR, ComBufPointer is out of bounds...");
}
