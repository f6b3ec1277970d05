// The erase ("Clear instrument memory") over real ptys with simulated
// instruments, against a recording window: the question, and the count
// after it.
#include "instrument/erase.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/jobs_fixture.h"
#include "tests/support/scripted_instrument.h"

using namespace testing_support;

namespace {

// Runs the erase job against a simulated instrument and checks what the recording window and the
// device's command log hold afterwards. The tests connect first, which logs one MN, and queue the
// answer to the yes/no question before EraseMemory asks it. After a yes with the device present,
// the log reads MN, ME, MN, because the erase is followed by a fresh count query. The single tests
// vary reply timing and the answer no; the EraseCase table covers the outcomes after yes.
TEST_F(Jobs, ASlowEraseAnswerIsNotReadAsTheNewCount) {
  sim::InstrumentOptions options = WithCount(25);
  options.reply_tail_on = "ME";
  options.reply_tail = "Memory erased.\r\n>";
  options.reply_tail_ms = 300;  // after the first pump of the erase
  Connected(options);
  window.yes_no_answers = {BoxAnswer::kYes};
  EraseMemory(link, window);
  EXPECT_EQ(window.exit_status, -1) << "the firmware exit after a successful erase";
  ExpectShows(window, {"Instrument found.", "0\r\n>", kCountLabel, false, false});
  EXPECT_EQ(window.announcements, 1) << "the new count is told to screen readers";
}

// The count after the erase is asked as at Connect, and read as whole.
TEST_F(Jobs, ACountStillArrivingAfterTheEraseIsReadWhole) {
  sim::InstrumentOptions options;
  // The count comes in two pieces: "12" after 150 ms, then "34\r\n>" 100 ms later. A reader that
  // stopped at the first piece would show 12.
  options.count_reply = "12";
  options.count_delay_ms = 150;
  options.reply_tail_on = "MN";
  options.reply_tail = "34\r\n>";
  options.reply_tail_ms = 100;
  Connected(options);
  ASSERT_EQ(window.label1, "1234\r\n>");
  window.yes_no_answers = {BoxAnswer::kYes};
  EraseMemory(link, window);
  EXPECT_EQ(window.label1, "1234\r\n>");
}

// The count after the erase, in pieces, is read by the same rule as at
// Connect: what may still become a number is waited for, digits still
// coming at the last look are not shown as the new count.
TEST_F(Jobs, ACountInPiecesAfterTheEraseIsReadWholeOrNotShown) {
  const std::string end = "\r\nQ7>";
  PiecedReply slow_digits;
  for (char digit : std::string("123456789")) slow_digits.push_back({slow_digits.empty() ? 0 : 150, {digit}});
  slow_digits.push_back({150, end});
  struct Case {
    const char* name;
    PiecedReply reply;
    Shows want;
    std::vector<std::string> boxes_after_the_question;
  } cases[] = {
      {"a blank alone, then 0",
       {{0, " "}, {300, "0" + end}},
       {"Instrument found.", " 0" + end, kCountLabel, false, false},
       {}},
      {"a line break, then the rest",
       {{0, "\r\n1"}, {300, "2" + end}},
       {"Instrument found.", "\r\n12" + end, kCountLabel, false, true},
       {}},
      {"digits still coming", slow_digits, kCountUnread, {kCountStillArriving}},
  };
  for (const Case& c : cases) {
    ScriptedInstrument instrument({{{0, "25" + end}}, c.reply});
    SerialLink case_link;
    RecordingWindow case_window(case_link);
    ASSERT_EQ(case_link.OpenComPort(instrument.Path().c_str()), 0);
    case_window.timer1 = true;
    case_window.RunConnect();
    ASSERT_EQ(case_window.label1, "25" + end) << c.name;
    case_window.yes_no_answers = {BoxAnswer::kYes};
    EraseMemory(case_link, case_window);
    ExpectShows(case_window, c.want);
    std::vector<std::string> texts = case_window.box_texts();
    ASSERT_FALSE(texts.empty()) << c.name;
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), c.boxes_after_the_question) << c.name;
    EXPECT_EQ(case_window.exit_status, -1) << c.name;
    EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"MN", "ME", "MN"})) << c.name;
    EXPECT_EQ(case_window.announcements, 1) << c.name;
  }
}

TEST_F(Jobs, AnsweringNoSendsNothingAndChangesNothing) {
  sim::PtyDevice& device = Connected();
  window.yes_no_answers = {BoxAnswer::kNo};
  EraseMemory(link, window);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text,
            "This will delete all saved measurements in your instrument.\r\nDo you want to continue ?");
  EXPECT_EQ(window.boxes[0].caption, "");
  EXPECT_EQ(window.boxes[0].buttons, BoxButtons::kYesNo);
  // The one MN is from the connect. Sending the erase command before the answer was known would
  // add an ME here.
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"MN"});
  ExpectShows(window, {"Instrument found.", "25\r\n>", kCountLabel, false, true});
  EXPECT_EQ(window.announcements, 0);
}

struct EraseCase {
  const char* name;
  sim::InstrumentOptions options;
  // Pulls the device after the connect and before EraseMemory.
  bool unplug_first;
  Shows want;
  std::vector<std::string> commands;
  // -1 when the program was not told to end; the firmware exit gives 1.
  int exit_status;
  std::vector<std::string> boxes_after_the_question;
};

std::vector<EraseCase> EraseCases() {
  // Both delay the count by 1000 ms only after an erase, so the connect still gets its 25 in time.
  sim::InstrumentOptions late_with_number = WithCount(25), late_without = WithCount(25);
  late_with_number.erase_reply = "0 erased\r\n>";
  late_with_number.count_delay_after_erase_ms = 1000;
  late_without.count_delay_after_erase_ms = 1000;
  return {
      {"YesErasesAndTheNewCountHidesSaveAndClear",
       WithCount(25),
       false,
       {"Instrument found.", "0\r\n>", kCountLabel, false, false},
       {"MN", "ME", "MN"},
       -1,
       {}},
      // Neither job clears ComBuf: a late count is read from what the
      // erase's answer left there.
      {"ALateCountIsReadFromTheEraseAnswer",
       late_with_number,
       false,
       {"Instrument found.", "0 erased\r\n>", kCountLabel, false, false},
       {"MN", "ME", "MN"},
       -1,
       {}},
      {"ALateCountAfterAnAnswerWithoutNumberIsTheFirmwareExit",
       late_without,
       false,
       {"Instrument found.", "25\r\n>", kCountLabel, false, true},
       {"MN", "ME", "MN"},
       1,
       {kFirmware}},
      {"ADeviceGoneBeforeTheEraseEndsInTheNotFoundState", WithCount(25), true, kNotFound, {"MN"}, -1, {}},
  };
}

void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class EraseAfterYes : public Jobs, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseAfterYes, ShowsWhatTheInstrumentNowReports) {
  const EraseCase& c = GetParam();
  sim::PtyDevice& device = Connected(c.options);
  if (c.unplug_first) device.Unplug();  // before the receive poll noticed
  window.yes_no_answers = {BoxAnswer::kYes};
  EraseMemory(link, window);
  ExpectShows(window, c.want);
  if (!c.unplug_first) {
    EXPECT_EQ(device.Commands(), c.commands);
  }
  EXPECT_EQ(window.exit_status, c.exit_status);
  std::vector<std::string> texts = window.box_texts();
  // The question is the first box. With no box at all, begin() + 1 below would step past the end,
  // so the test stops here.
  ASSERT_FALSE(texts.empty());
  std::vector<std::string> after(texts.begin() + 1, texts.end());
  EXPECT_EQ(after, c.boxes_after_the_question);
  // With three commands, ME is log[1] and the count query log[2]; 0.39 leaves 10 ms of slack under
  // the 400 ms.
  if (c.commands.size() == 3) {
    auto log = device.Log();
    EXPECT_GE(log[2].seconds - log[1].seconds, 0.39) << "the instrument gets 400 ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, EraseAfterYes, ::testing::ValuesIn(EraseCases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
