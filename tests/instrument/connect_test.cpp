// The Connect job over real ptys with simulated instruments, against a
// recording window: the scan's every outcome, the count, a device that goes.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/jobs_fixture.h"
#include "tests/support/scripted_instrument.h"

using namespace testing_support;

namespace {

// One row of the scan table: which simulated device, if there is one, sits on COM3, and what the
// window must show once the scan has ended.
struct ScanCase {
  const char* name;
  bool present;
  sim::InstrumentOptions options;
  Shows want;
};

// Each named option set departs from a default instrument in one setting, so a failing row points
// at a single behaviour. The name goes into the test's name, where gtest takes only letters,
// digits and underscores.
std::vector<ScanCase> ScanCases() {
  sim::InstrumentOptions echo, no_ident, silent, blank, trailing, binary;
  echo.echo = true;
  no_ident.no_identification = true;
  silent.silent = true;
  blank.count_style = sim::CountStyle::kLeadingBlank;
  trailing.count_reply = "25 positions used\r\n>";
  // The explicit length of 12 keeps the NUL and "hidden" in the reply; built from the literal
  // alone, the string would end after five bytes. The row expects the text shown to stop at that
  // NUL.
  binary.count_reply = std::string("7\r\n\x01\xfe\0hidden", 12);
  return {
      {"NothingAttached", false, {}, kNotFound},
      {"Count0", true, WithCount(0), {"Instrument found.", "0\r\n>", kCountLabel, false, false}},
      {"Count25", true, WithCount(25), {"Instrument found.", "25\r\n>", kCountLabel, false, true}},
      {"LeadingBlank", true, blank, {"Instrument found.", " 25\r\n>", kCountLabel, false, true}},
      {"TextAfterTheNumber", true, trailing, {"Instrument found.", "25 positions used\r\n>", kCountLabel, false, true}},
      {"BinaryBytesAndANul", true, binary, {"Instrument found.", "7\r\n\x01\xfe", kCountLabel, false, true}},
      {"EchoingDevice", true, echo, kNotFound},
      {"NoIdentification", true, no_ident, kNotFound},
      {"SilentDevice", true, silent, kNotFound},
  };
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ScanCase;
// without it a failure would print the struct as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scan : public Jobs, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Scan, EveryOutcomeOfAScanShowsItsState) {
  const ScanCase& c = GetParam();
  if (c.present) ports.Add(3, c.options);
  window.RunConnect();
  ExpectShows(window, c.want);
  // An assertion that ends the test, since the lines below index the list up to element 2.
  ASSERT_GE(window.statuses.size(), 3u);
  EXPECT_EQ(window.statuses[0], "Testing COM1");
  EXPECT_EQ(window.statuses[2], "Testing COM3");
  // Taken from the expected row and not from the window, so a wrong outcome cannot choose the
  // checks that would let it pass.
  bool found = c.want.label3 == "Instrument found.";
  if (found) {
    // Five entries for a find on COM3: Testing COM1, COM2 and COM3, then the empty text, then the
    // result.
    EXPECT_EQ(window.statuses.back(), "Found Instrument on COM3");
    EXPECT_EQ(window.statuses[window.statuses.size() - 2], "") << "cleared before the result";
    EXPECT_EQ(window.statuses.size(), 5u) << "the second bank is skipped";
  } else {
    // 127 ports, then 127 more with 128 left out, give 254 entries, and the clearing adds one.
    // Index 126 is therefore COM127 and index 127 is already COM129.
    EXPECT_EQ(window.statuses.size(), 254u + 1u) << "ports 1-127 and 129-255, then cleared";
    EXPECT_EQ(window.statuses[126], "Testing COM127");
    EXPECT_EQ(window.statuses[127], "Testing COM129");
    EXPECT_EQ(window.statuses.back(), "");
  }
  // Follows the device's presence, not the find: a silent or echoing device is opened and probed
  // too, so the poll stays enabled although its port ends up closed.
  EXPECT_EQ(window.timer1, c.present) << "each probe enables the receive poll";
  EXPECT_EQ(window.timer3, found) << "the found text clears itself";
  EXPECT_EQ(window.port_in_use, found ? "The instrument is on COM3 (" + ports.At(3).Path() + ")." : "")
      << "where the instrument is stays told";
  EXPECT_EQ(link.PortOpen(), found);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.exit_status, -1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, Scan, ::testing::ValuesIn(ScanCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The command list is compared whole, so an "I" sent over the open port would fail the test just
// as a missing "MN" would.
TEST_F(Jobs, ConnectWithThePortOpenOnlyAsksTheCount) {
  sim::PtyDevice& device = Connected(WithCount(12));
  window.RunConnect();
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"MN", "MN"}));
  EXPECT_TRUE(window.statuses.empty()) << "no scan, no status";
  ExpectShows(window, {"Instrument found.", "12\r\n>", kCountLabel, false, true});
  EXPECT_EQ(window.memory_positions, 12);
}

// Two ways to get no number: nothing arrives within the wait, or the text starts with a letter.
// Each gets its own ports, link and window, so that boxes and labels of the first case cannot
// satisfy the second.
TEST_F(Jobs, ACountReplyWithoutANumberIsTheFirmwareMessageAndTheProgramsEnd) {
  sim::InstrumentOptions late, letter;
  late.count_delay_ms = 1000;  // far past the 200 ms allowed: nothing has arrived
  letter.count_style = sim::CountStyle::kLetterFirst;
  for (const sim::InstrumentOptions& options : {late, letter}) {
    SimulatedPorts case_ports;
    case_ports.Add(3, options);
    SerialLink case_link;
    ASSERT_EQ(case_link.OpenComPort(case_ports.PathOf(3).c_str()), 0);
    RecordingWindow case_window(case_link);
    // The port was opened directly, with no scan to enable the receive poll, so the timer is put
    // by hand into the state a probe leaves.
    case_window.timer1 = true;
    EXPECT_EQ(ConnectInstrument(case_link, case_window, &case_window.memory_positions), ConnectResult::kNoCount);
    ASSERT_EQ(case_window.boxes.size(), 1u);
    EXPECT_EQ(case_window.boxes[0].text, kFirmware);
    EXPECT_EQ(case_window.boxes[0].caption, "ERROR");
    EXPECT_EQ(case_window.boxes[0].buttons, BoxButtons::kOk);
    EXPECT_EQ(case_window.label1, "") << "nothing shown from a reply without a number";
  }
}

// The simulated cable goes when "MN" arrives, so the query fails for want of a line and not for
// want of a number. The result must be kLost, because kNoCount would bring the firmware box.
TEST_F(Jobs, ADeviceLostDuringTheCountQueryOffersConnectAgainWithoutTheFirmwareMessage) {
  sim::InstrumentOptions cut = WithCount(25);
  cut.unplug_on = "MN";
  ports.Add(3, cut);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  window.timer1 = true;
  window.button1 = false;
  EXPECT_EQ(ConnectInstrument(link, window, &window.memory_positions), ConnectResult::kLost);
  ExpectShows(window, kNotFound);
  EXPECT_FALSE(link.PortOpen());
  EXPECT_TRUE(window.boxes.empty());
}

TEST_F(Jobs, ADeviceLostWhileIdleIsNoticedByThePollAndOffersConnect) {
  sim::PtyDevice& device = Connected();
  EXPECT_EQ(RunReceivePoll(link, window), PollResult::kNothing);
  device.Unplug();
  PollResult result = PollResult::kNothing;
  // At most 100 tries of 10 ms, about a second; if the loss is never noticed, the result stays
  // kNothing and the check below fails instead of the test hanging.
  for (int i = 0; i < 100 && result == PollResult::kNothing; ++i) {
    usleep(10000);  // the line hangs up once the device's threads let go
    result = RunReceivePoll(link, window);
  }
  EXPECT_EQ(result, PollResult::kDeviceGone);
  EXPECT_FALSE(link.PortOpen());
  ExpectShows(window, kNotFound);
  EXPECT_EQ(window.port_in_use, "") << "no port is told once the instrument is gone";
  EXPECT_EQ(RunReceivePoll(link, window), PollResult::kNothing) << "one event, one message";
  EXPECT_TRUE(window.boxes.empty());
}

// A port another program holds is no missing port: the user is told which.
TEST_F(Jobs, AScanThatFindsNothingNamesThePortsOthersHold) {
  struct Case {
    std::vector<int> held;
    bool instrument_on_4;
    std::string status;
  } cases[] = {
      {{3}, false, "COM3 is in use by another program."},
      {{3, 5}, false, "COM3, COM5 are in use by other programs."},
      {{3}, true, "Found Instrument on COM4"},
  };
  for (const Case& c : cases) {
    SimulatedPorts own_ports;
    // These links keep the ports taken while the scan runs. Declared after own_ports, they are
    // destroyed before the simulated ports they hold open.
    std::vector<std::unique_ptr<SerialLink>> holders;
    for (int n : c.held) {
      own_ports.Add(n);
      holders.push_back(std::make_unique<SerialLink>());
      ASSERT_EQ(holders.back()->OpenComPort(own_ports.PathOf(n).c_str()), 0);
    }
    if (c.instrument_on_4) own_ports.Add(4);
    SerialLink own_link;
    RecordingWindow w(own_link);
    // A starting value the scan cannot produce, so a note left untouched differs from one emptied.
    // With COM3 held and the instrument on COM4, the note must come back empty.
    std::string note = "unset";
    bool found = FindInstrument(own_link, w, &note);
    EXPECT_EQ(found, c.instrument_on_4);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(note, found ? "" : c.status);
    EXPECT_TRUE(w.boxes.empty());
  }
}

// A port the system refused for a reason of its own is neither missing nor
// another program's: the scan moves on, and names it in the system's words.
// Played by a port that leads to a running program (opened for writing, it
// is "Text file busy").
TEST_F(Jobs, AScanThatFindsNothingNamesAPortTheSystemRefusedInItsOwnWords) {
  ASSERT_EQ(symlink("/proc/self/exe", ports.PathOf(2).c_str()), 0);
  std::string note;
  EXPECT_FALSE(FindInstrument(link, window, &note));
  EXPECT_EQ(window.status, "COM2 could not be opened: Text file busy.");
  EXPECT_EQ(note, window.status);
  EXPECT_TRUE(window.boxes.empty());
}

// A count still arriving when the 200 ms end ("12" at 150 ms, the rest
// later) is read whole; digits that stay alone are shown once the bounded
// wait for their line end is over, not waited for without end.
TEST_F(Jobs, ACountStillArrivingWhenTheWaitEndsIsReadWhole) {
  // "12" comes at 150 ms, so the rest comes at about 250 or 550 ms, both past the 200 ms. A reader
  // that stopped there would show 12 positions instead of 1234.
  struct Case {
    const char* name;
    std::string rest;
    int rest_ms;
    std::string shown;
  } cases[] = {
      {"the rest 100 ms later", "34\r\n>", 100, "1234\r\n>"},
      {"the rest 400 ms later", "34\r\n>", 400, "1234\r\n>"},
      {"no rest at all", "", 0, "12"},
  };
  for (const Case& c : cases) {
    sim::InstrumentOptions options;
    options.count_reply = "12";
    options.count_delay_ms = 150;
    options.reply_tail_on = "MN";
    options.reply_tail = c.rest;
    options.reply_tail_ms = c.rest_ms;
    SimulatedPorts own_ports;
    own_ports.Add(3, options);
    SerialLink own_link;
    RecordingWindow w(own_link);
    // The limit covers the scan and the count together; it is wide because it only has to catch a
    // wait without end.
    auto start = std::chrono::steady_clock::now();
    w.RunConnect();
    EXPECT_EQ(w.label1, c.shown) << c.name;
    EXPECT_EQ(w.label2, kCountLabel) << c.name;
    EXPECT_TRUE(w.boxes.empty()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
}

// A count reply in the shapes an instrument may send it, each piece after
// its delay; the first look is 200 ms after "MN", the last 500 ms later.
// What may still become a number is waited for; digits still coming at the
// last look are never shown as the count; a reply that never held a number
// is the firmware message and the end.
struct PiecedCountCase {
  const char* name;
  PiecedReply reply;
  Shows want;
  std::int32_t count;  // the memory count kept, where one is shown
  std::vector<std::string> boxes;
  int exit_status;
};

PiecedReply OneDigitEvery(int ms, const std::string& digits, const std::string& end) {
  PiecedReply reply;
  for (char digit : digits) reply.push_back({reply.empty() ? 0 : ms, std::string(1, digit)});
  reply.push_back({ms, end});
  return reply;
}

std::vector<PiecedCountCase> PiecedCountCases() {
  const std::string end = "\r\nQ7>";
  auto shown = [](const std::string& text, bool any) {
    return Shows{"Instrument found.", text, kCountLabel, false, any};
  };
  return {
      {"ALineBreakFirstAndTheRestAfterTheFirstLook",
       {{0, "\r\n12"}, {300, "34" + end}},
       shown("\r\n1234" + end, true),
       1234,
       {},
       -1},
      {"ABlankAloneThenTheDigits", {{0, " "}, {300, "25" + end}}, shown(" 25" + end, true), 25, {}, -1},
      {"ATabAloneThenTheDigits", {{0, "\t"}, {300, "0" + end}}, shown("\t0" + end, false), 0, {}, -1},
      {"ASignAloneThenTheDigits", {{0, "+"}, {300, "7" + end}}, shown("+7" + end, true), 7, {}, -1},
      {"ALineBreakAloneThenTheDigits", {{0, "\r\n"}, {300, "25" + end}}, shown("\r\n25" + end, true), 25, {}, -1},
      {"DigitsOneAtATimeThatEndWithinTheWait",
       OneDigitEvery(60, "1234567", end),
       shown("1234567" + end, true),
       1234567,
       {},
       -1},
      {"DigitsStillComingAtTheLastLook",
       OneDigitEvery(150, "123456789", end),
       kCountUnread,
       0,
       {kCountStillArriving},
       -1},
      {"ABlankAndNothingMore", {{0, " "}}, {"Instrument found.", "", "", true, true}, 0, {kFirmware}, 1},
  };
}

void PrintTo(const PiecedCountCase& c, std::ostream* os) { *os << c.name; }

class PiecedCount : public ::testing::TestWithParam<PiecedCountCase> {};

TEST_P(PiecedCount, IsReadWholeOrNotShownAsTheCount) {
  const PiecedCountCase& c = GetParam();
  ScriptedInstrument instrument({c.reply});
  SerialLink link;
  RecordingWindow window(link);
  ASSERT_EQ(link.OpenComPort(instrument.Path().c_str()), 0);
  window.timer1 = true;  // as after the scan that found the port
  window.RunConnect();
  ExpectShows(window, c.want);
  if (c.want.label2 == kCountLabel) {
    EXPECT_EQ(window.memory_positions, c.count);
  }
  EXPECT_EQ(window.box_texts(), c.boxes);
  for (const RecordedBox& box : window.boxes) EXPECT_EQ(box.caption, "ERROR");
  EXPECT_EQ(window.exit_status, c.exit_status);
  EXPECT_EQ(instrument.Commands(), std::vector<std::string>{"MN"});
  EXPECT_TRUE(link.PortOpen());
}

INSTANTIATE_TEST_SUITE_P(Jobs, PiecedCount, ::testing::ValuesIn(PiecedCountCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The window closed while the count is awaited: from then on no tick runs
// the poll, so the reply never comes in. What has not come is no missing
// count (the firmware message) and no count to show: the job just ends.
TEST(ConnectEnding, AnEndDuringTheCountsWaitEndsTheJobWithNothingShownOrAsked) {
  struct Case {
    const char* name;
    PiecedReply reply;
    int end_at_pump;  // 1: the first look, 200 ms after "MN"
  } cases[] = {
      {"at the first look", {{0, "25\r\n>"}}, 1},
      {"while the rest is awaited", {{0, "\r\n12"}, {300, "34\r\n>"}}, 2},
  };
  for (const Case& c : cases) {
    ScriptedInstrument instrument({c.reply});
    SerialLink link;
    RecordingWindow window(link);
    ASSERT_EQ(link.OpenComPort(instrument.Path().c_str()), 0);
    window.timer1 = true;  // as after the scan that found the port
    window.end_after_pumps = c.end_at_pump;
    EXPECT_EQ(ConnectInstrument(link, window, &window.memory_positions), ConnectResult::kEnded) << c.name;
    EXPECT_TRUE(window.boxes.empty()) << c.name;
    EXPECT_EQ(window.label1, "") << c.name;
    EXPECT_EQ(window.label2, "") << c.name;
    EXPECT_EQ(window.exit_status, -1) << c.name;
  }
}

// The scan in a process of its own as nobody: what its status line says.
std::string ScanAsNobody() {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // The group goes first: once the user is nobody, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    SerialLink link;
    RecordingWindow w(link);
    FindInstrument(link, w);
    if (write(out[1], w.status.data(), w.status.size()) < 0) _exit(3);
    // _exit leaves without running the test program's exit handlers or flushing the output buffers
    // copied by the fork, which would print their text twice.
    _exit(0);
  }
  // While the parent still holds the write end, read never reports the end of the data and the
  // loop below would not finish.
  close(out[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  // Reaped only after the pipe is drained, so a child still writing is not waited for in vain. Its
  // status is not looked at: a child that could not change user sends nothing, and the empty text
  // fails the caller's comparison.
  waitpid(child, nullptr, 0);
  return said;
}

// The question is put in a child because giving up root cannot be undone. access judges by the
// real user, which setuid changes too when root calls it.
bool ReachableByNobody(const std::string& path) {
  pid_t child = fork();
  if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && access(path.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A user outside a port's group (here nobody, and a pty's own mode): the
// port is named with its device and the remedy; a busy port keeps its note
// beside it.
TEST_F(Jobs, APortTheUserMayNotOpenIsNamedWithItsDeviceAndTheRemedy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to scan as another user (nobody) in a child";
  SimulatedPorts own_ports;
  own_ports.Add(3);
  own_ports.Add(5);
  const std::string dir = own_ports.dir().path();
  // Opens the test's own folder only; a closed folder further up still keeps nobody out, which the
  // next line finds out and skips on.
  chmod(dir.c_str(), 0755);
  if (!ReachableByNobody(dir)) GTEST_SKIP() << "the test's folder is not reachable for nobody here";
  const std::string com3 = own_ports.At(3).Path(), com5 = own_ports.At(5).Path();
  // As a USB adapter's node is: root's, and its group's (Debian's dialout).
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "this machine has no group dialout";
  for (const std::string& device : {com3, com5}) {
    ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  }
  const std::string remedy = ": join the group dialout and log in again.";

  EXPECT_EQ(ScanAsNobody(), "No permission to open COM3 (" + com3 + "), COM5 (" + com5 + ")" + remedy);

  SerialLink holder;  // COM3 now busy, and open to everyone
  ASSERT_EQ(holder.OpenComPort(own_ports.PathOf(3).c_str()), 0);
  // With the mode opened to everyone, being held is the one reason left for COM3 to fail, so it
  // moves to the busy sentence and COM5 alone keeps the remedy.
  chmod(com3.c_str(), 0666);
  EXPECT_EQ(ScanAsNobody(), "COM3 is in use by another program. No permission to open COM5 (" + com5 + ")" + remedy);

  // root's alone: there is no group to join.
  holder.ClosePort();
  // COM3 is free again but was left at 0666, so both owner and mode are set anew. With group root
  // and no group rights, the message must end after the devices, without advice to join a group.
  for (const std::string& device : {com3, com5}) {
    ASSERT_EQ(chown(device.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(device.c_str(), 0600), 0);
  }
  EXPECT_EQ(ScanAsNobody(), "No permission to open COM3 (" + com3 + "), COM5 (" + com5 + ").");
}

// Bytes that were waiting before a command are no reply to it.
TEST_F(Jobs, TheRestOfALongIdentificationIsNotReadAsTheCount) {
  // The late text starts with a letter, so taken as the reply to "MN" it would hold no number and
  // lead to the firmware message and the program's end. The checks on exit status and boxes would
  // show that.
  sim::InstrumentOptions options = WithCount(25);
  options.reply_tail_on = "I";
  options.reply_tail = "Calibrated 2026-10-02, probe type K\r\n>";
  options.reply_tail_ms = 300;  // after the 200 ms the scan waits for "I"
  ports.Add(3, options);
  window.RunConnect();
  EXPECT_EQ(window.exit_status, -1);
  EXPECT_TRUE(window.boxes.empty());
  ExpectShows(window, {"Instrument found.", "25\r\n>", kCountLabel, false, true});
}

}  // namespace
