// What only a scripted device can show: more waiting than a tty ever reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "instrument/download.h"
#include "os/output_file.h"
#include "tests/support/reader.h"
#include "tests/support/recording_window.h"
#include "tests/support/scripted_serial.h"
#include "tests/support/temp_dir.h"

using namespace testing_support;

namespace {

void OpenScripted(SerialLink& link, std::deque<std::uint32_t> waiting) {
  scripted::Current() = scripted::Script{};
  scripted::Current().waiting = std::move(waiting);
  EXPECT_EQ(link.OpenComPort(scripted::kName), 0);
}

}  // namespace

TEST(ScriptedDevice, ExactlyTenThousandWaitingAreReadInOnePoll) {
  SerialLink link;
  OpenScripted(link, {10000});
  EXPECT_EQ(link.ReceivePoll(), PollResult::kReceived);
  EXPECT_EQ(scripted::Current().reads, std::vector<std::uint32_t>{10000});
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
        auto form = std::make_unique<TForm1>(Application);
        form->Load();  // finds nothing: only "scripted" opens
        form->Link.OpenComPort(scripted::kName);
        scripted::Current().waiting = {10001};
        form->Timer1Timer(nullptr);
        std::exit(EndOfProgram(&form));
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(ScriptedDevice, ADownloadTakesMoreThanTenThousandWaitingInReadsThatFitTheBuffer) {
  SerialLink link;
  OpenScripted(link, {25000, 0, 3});
  TempDir dir;
  DownloadResult result;
  {
    os::OutputFile file(dir / "out.csv");
    ASSERT_TRUE(file.is_open());
    RecordingWindow window(link);
    result = ReadUntilQuiet(link, window, file);
  }
  EXPECT_EQ(scripted::Current().reads, (std::vector<std::uint32_t>{10000, 10000, 5000, 3}));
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
  OpenScripted(link, std::deque<std::uint32_t>(40, 300));
  TempDir dir;
  DownloadResult result;
  {
    os::OutputFile file(dir / "out.csv");
    RecordingWindow window(link);
    result = ReadUntilQuiet(link, window, file);
  }
  EXPECT_EQ(result.bytes_received, 40u * 300u);
  const auto& times = scripted::Current().read_times;
  ASSERT_EQ(times.size(), 40u);
  // Waits of 16 ms for every second look would take 300 ms and more.
  EXPECT_LT(times.back() - times.front(), std::chrono::milliseconds(150));
}
