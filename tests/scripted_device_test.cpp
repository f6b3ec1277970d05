// What only a scripted device can show: more waiting than a tty ever reports.
#include <gtest/gtest.h>

#include <cstdio>

#include "instrument/download.h"
#include "tests/support/reader.h"
#include "tests/support/recording_window.h"
#include "tests/support/scripted_serial.h"
#include "tests/support/temp_dir.h"

using namespace testing_support;

namespace {

void OpenScripted(SerialLink& link, std::deque<DWORD> waiting) {
  scripted::Current() = scripted::Script{};
  scripted::Current().waiting = std::move(waiting);
  EXPECT_EQ(link.OpenComPort(scripted::kName), 0);
}

}  // namespace

TEST(ScriptedDevice, ExactlyTenThousandWaitingAreReadInOnePoll) {
  SerialLink link;
  OpenScripted(link, {10000});
  EXPECT_EQ(link.ReceivePoll(), PollResult::kReceived);
  EXPECT_EQ(scripted::Current().reads, std::vector<DWORD>{10000});
  EXPECT_EQ(link.ReplyLength(), 10000u);
  EXPECT_EQ(link.Reply()[10000], 0);
  EXPECT_EQ(link.Reply()[9999], scripted::ByteAt(9999));
}

TEST(ScriptedDevice, MoreThanTenThousandWaitingReadNothing) {
  SerialLink link;
  OpenScripted(link, {10001});
  EXPECT_EQ(link.ReceivePoll(), PollResult::kTooMuchWaiting);
  EXPECT_TRUE(scripted::Current().reads.empty());
}

TEST(ScriptedDevice, MoreThanTenThousandWaitingAtOnePollEndsTheReaderWithStatus1) {
  EXPECT_EXIT(
      {
        TForm1 form(Application);
        form.Load();  // finds nothing: only "scripted" opens
        form.Link.OpenComPort(scripted::kName);
        scripted::Current().waiting = {10001};
        form.Timer1Timer(nullptr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(ScriptedDevice, ADownloadTakesMoreThanTenThousandWaitingInReadsThatFitTheBuffer) {
  SerialLink link;
  OpenScripted(link, {25000, 0, 3});
  TempDir dir;
  DownloadResult result;
  {
    OutputFile file(dir / "out.csv");
    ASSERT_TRUE(file.is_open());
    RecordingWindow window(link);
    result = ReadUntilQuiet(link, window, file);
  }
  EXPECT_EQ(scripted::Current().reads, (std::vector<DWORD>{10000, 10000, 5000, 3}));
  EXPECT_EQ(result.bytes_received, 25003u);
  std::string saved = testing_support::FileBytes(dir / "out.csv");
  ASSERT_EQ(saved.size(), 25003u);
  for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(saved[i], scripted::ByteAt(i)) << "at " << i;
}

// A stream faster than the loop, caught up with now and then: a few hundred
// bytes are waiting each time, found microseconds after the last read. That
// is no trickle at the line rate, and no look waits for more to gather.
TEST(ScriptedDevice, AFastStreamFoundInSmallPiecesIsNotMadeToWaitForMore) {
  SerialLink link;
  OpenScripted(link, std::deque<DWORD>(40, 300));
  TempDir dir;
  DownloadResult result;
  {
    OutputFile file(dir / "out.csv");
    RecordingWindow window(link);
    result = ReadUntilQuiet(link, window, file);
  }
  EXPECT_EQ(result.bytes_received, 40u * 300u);
  const auto& times = scripted::Current().read_times;
  ASSERT_EQ(times.size(), 40u);
  // Waits of 16 ms for every second look would take 300 ms and more.
  EXPECT_LT(times.back() - times.front(), std::chrono::milliseconds(150));
}

// Windows waits for input by reading the first byte: the link keeps it
// ahead of the rest, in the download and in the receive poll alike.
TEST(ScriptedDevice, BytesAWaitReadComeFirstAndInOrder) {
  SerialLink link;
  // The download: nothing, a wait that takes a byte, then 4 more waiting;
  // nothing, a wait that takes one byte alone; then silence.
  OpenScripted(link, {0, 4, 0, 0});
  scripted::Current().wait_takes = {true, true};
  TempDir dir;
  DownloadResult result;
  {
    OutputFile file(dir / "out.csv");
    RecordingWindow window(link);
    result = ReadUntilQuiet(link, window, file);
  }
  EXPECT_EQ(result.bytes_received, 6u);
  std::string saved = testing_support::FileBytes(dir / "out.csv");
  ASSERT_EQ(saved.size(), 6u);
  for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i], scripted::ByteAt(i)) << "at " << i;
  EXPECT_EQ(scripted::Current().reads, std::vector<DWORD>{4}) << "the taken byte is not read again";
  EXPECT_FALSE(scripted::Current().waits_kept) << "the download left the port with its waits' read time-outs";

  // The poll: a taken byte, then 2 waiting.
  scripted::Current().waiting = {2};
  scripted::Current().wait_takes = {true};
  unsigned long long next = scripted::Current().produced;
  link.ResetReply(ReplyReset::kEmptyText);
  link.WaitForInput(10);
  EXPECT_EQ(link.ReceivePoll(), PollResult::kReceived);
  ASSERT_EQ(link.ReplyLength(), 3u);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(link.Reply()[i], scripted::ByteAt(next + i));

  // A taken byte is discarded with the rest before a command.
  scripted::Current().waiting = {};
  scripted::Current().wait_takes = {true};
  link.WaitForInput(10);
  link.DiscardWaitingInput();
  DWORD waiting = 9;
  EXPECT_TRUE(link.WaitingCount(&waiting));
  EXPECT_EQ(waiting, 0u);

  // A port closed after waits gets its own time-outs back first: the next
  // port opened may have the same handle.
  link.WaitForInput(10);
  link.ClosePort();
  EXPECT_EQ(scripted::Current().closed_with_waits_kept, 0);
}
