// The three jobs (connect, download, erase) over real ptys with simulated
// instruments, against a recording window instead of the form: what a
// person would have seen is checked as data, case by case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "instrument/connect.h"
#include "instrument/download.h"
#include "instrument/erase.h"
#include "tests/support/ports.h"
#include "tests/support/recording_window.h"

using namespace testing_support;

namespace {

// Drives connect, download and erase end to end: a simulated instrument answers on a pty, a
// SerialLink talks to it, and a RecordingWindow keeps what the jobs show. The Jobs fixture owns
// all three, and Connected() brings them to the state after a successful connect. Tests queue the
// window's answers (save_names, yes_no_answers) before calling a job, because the job asks for
// them while it runs. Scan, Save and EraseAfterYes check table rows; the single tests cover
// timing, lost devices, held ports and leftover bytes. Delays in the options are set against the
// jobs' own waits, such as 200 ms for a count.
const char* const kCountLabel = "Memory positions available in instrument:";
const char* const kFirmware = "You need to upgrade the firmware in your instrument.";

sim::InstrumentOptions WithCount(int count) {
  sim::InstrumentOptions options;
  options.memory_count = count;
  return options;
}

// stream_given is set apart from the text, so an empty stream still counts as chosen:
// Streaming("") is an instrument that answers ML with nothing. The count stays at its default,
// which the Save tests see as 25.
sim::InstrumentOptions Streaming(std::string stream) {
  sim::InstrumentOptions options;
  options.stream = std::move(stream);
  options.stream_given = true;
  return options;
}

// How the window stands after a job.
struct Shows {
  std::string label3, label1, label2;
  // connect is compared with button1; save_and_clear with both button2 and button4, which are
  // expected to change together.
  bool connect, save_and_clear;
};

// The state after a scan without result and also after a device is lost, so both are checked
// against the same value.
const Shows kNotFound{"Instrument not found.", "", "", true, false};

void ExpectShows(const RecordingWindow& w, const Shows& want) {
  EXPECT_EQ(w.label3, want.label3);
  EXPECT_EQ(w.label1, want.label1);
  EXPECT_EQ(w.label2, want.label2);
  EXPECT_EQ(w.button1, want.connect);
  EXPECT_EQ(w.button2, want.save_and_clear);
  EXPECT_EQ(w.button4, want.save_and_clear);
}

class Jobs : public ::testing::Test {
 protected:
  // The instrument on COM3 with its port open, as after a scan found it.
  sim::PtyDevice& Connected(sim::InstrumentOptions options = WithCount(25)) {
    sim::PtyDevice& device = ports.Add(3, std::move(options));
    // Opening the port here skips the scan, so RunConnect only asks the count and the log holds
    // exactly one MN. The checks are EXPECT because ASSERT needs a function that returns void.
    EXPECT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
    // A scan would have started the receive poll when it probed the port; with the scan skipped,
    // the test sets it.
    window.timer1 = true;
    window.RunConnect();
    EXPECT_EQ(device.Commands(), std::vector<std::string>{"MN"});
    return device;
  }

  // Order matters: window is built from link, so link must come first. Destruction runs backwards,
  // so the simulated ports outlive the link that has one open.
  SimulatedPorts ports;
  SerialLink link;
  RecordingWindow window{link};
};

// --- Connect -------------------------------------------------------------

struct ScanCase {
  const char* name;
  // False leaves COM3 without a device, and options goes unused.
  bool present;
  sim::InstrumentOptions options;
  Shows want;
};

std::vector<ScanCase> ScanCases() {
  sim::InstrumentOptions echo, no_ident, silent, blank, trailing, binary;
  // An echoing line returns bytes for each command, so bytes alone must not pass for an
  // identification.
  echo.echo = true;
  no_ident.no_identification = true;
  silent.silent = true;
  blank.count_style = sim::CountStyle::kLeadingBlank;
  trailing.count_reply = "25 positions used\r\n>";
  // The explicit length of 12 (six bytes up to and including the NUL, six for "hidden") keeps what
  // follows the NUL in the reply. The label is expected to end before the NUL, while the number 7
  // still counts.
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

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scan : public Jobs, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Scan, EveryOutcomeOfAScanShowsItsState) {
  const ScanCase& c = GetParam();
  if (c.present) ports.Add(3, c.options);
  window.RunConnect();
  ExpectShows(window, c.want);
  // Stops the test before statuses[0] and statuses[2] are read from too short a list.
  ASSERT_GE(window.statuses.size(), 3u);
  EXPECT_EQ(window.statuses[0], "Testing COM1");
  EXPECT_EQ(window.statuses[2], "Testing COM3");
  bool found = c.want.label3 == "Instrument found.";
  if (found) {
    EXPECT_EQ(window.statuses.back(), "Found Instrument on COM3");
    EXPECT_EQ(window.statuses[window.statuses.size() - 2], "") << "cleared before the result";
    // The five are Testing COM1, COM2 and COM3, then the empty text, then the found text.
    EXPECT_EQ(window.statuses.size(), 5u) << "the second bank is skipped";
  } else {
    // 127 ports in each bank make 254 texts, and the clearing adds one. COM128 is left out, so
    // index 126 is COM127 and index 127 is already COM129.
    EXPECT_EQ(window.statuses.size(), 254u + 1u) << "ports 1-127 and 129-255, then cleared";
    EXPECT_EQ(window.statuses[126], "Testing COM127");
    EXPECT_EQ(window.statuses[127], "Testing COM129");
    EXPECT_EQ(window.statuses.back(), "");
  }
  // With nothing attached no port can be opened, so no probe gets as far as starting the poll. A
  // device that opens but fails identification leaves it running, though the port is closed again.
  EXPECT_EQ(window.timer1, c.present) << "each probe enables the receive poll";
  EXPECT_EQ(window.timer3, found) << "the found text clears itself";
  EXPECT_EQ(link.PortOpen(), found);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.exit_status, -1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, Scan, ::testing::ValuesIn(ScanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jobs, ConnectWithThePortOpenOnlyAsksTheCount) {
  sim::PtyDevice& device = Connected(WithCount(12));
  window.RunConnect();
  // The first MN is from Connected(), the second from the call above; an identification query
  // would show up between them.
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"MN", "MN"}));
  EXPECT_TRUE(window.statuses.empty()) << "no scan, no status";
  ExpectShows(window, {"Instrument found.", "12\r\n>", kCountLabel, false, true});
  EXPECT_EQ(window.memory_positions, 12);
}

TEST_F(Jobs, ACountReplyWithoutANumberIsTheFirmwareMessageAndTheProgramsEnd) {
  sim::InstrumentOptions late, letter;
  late.count_delay_ms = 1000;  // far past the 200 ms allowed: nothing has arrived
  // A reply that does not start with its number is refused, unlike the leading blank in the Scan
  // table, which is accepted.
  letter.count_style = sim::CountStyle::kLetterFirst;
  for (const sim::InstrumentOptions& options : {late, letter}) {
    // Ports, link and window of its own for each round hide the fixture's, so the second reply
    // does not meet a port or a box left by the first.
    SimulatedPorts ports;
    ports.Add(3, options);
    SerialLink link;
    ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
    RecordingWindow window(link);
    window.timer1 = true;
    // Called directly instead of through RunConnect, so that the result itself can be checked.
    EXPECT_EQ(ConnectInstrument(link, window, &window.memory_positions), ConnectResult::kNoCount);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, kFirmware);
    EXPECT_EQ(window.boxes[0].caption, "ERROR");
    EXPECT_EQ(window.boxes[0].buttons, BoxButtons::kOk);
    EXPECT_EQ(window.label1, "") << "nothing shown from a reply without a number";
  }
}

TEST_F(Jobs, ADeviceLostDuringTheCountQueryOffersConnectAgainWithoutTheFirmwareMessage) {
  sim::InstrumentOptions cut = WithCount(25);
  // The line drops on the count query itself, so no reply comes. An empty reply with the port
  // still there would be kNoCount and the firmware box; the loss has to be told apart from that.
  cut.unplug_on = "MN";
  ports.Add(3, cut);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  window.timer1 = true;
  // Starts as false, so the true that kNotFound asks for can only come from the job.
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
  // Waits up to 100 times 10 ms, about a second, and stops at the first result other than
  // kNothing, so the one report of the loss is not polled away.
  for (int i = 0; i < 100 && result == PollResult::kNothing; ++i) {
    usleep(10000);  // the line hangs up once the device's threads let go
    result = RunReceivePoll(link, window);
  }
  EXPECT_EQ(result, PollResult::kDeviceGone);
  EXPECT_FALSE(link.PortOpen());
  ExpectShows(window, kNotFound);
  EXPECT_EQ(RunReceivePoll(link, window), PollResult::kNothing) << "one event, one message";
  EXPECT_TRUE(window.boxes.empty());
}

// --- Download ------------------------------------------------------------

struct DownloadCase {
  const char* name;
  sim::InstrumentOptions options;
  // The name the dialog returns, inside the test's folder; "" cancels, and
  // an absolute path is used as it stands.
  std::string save_as;
  std::string status;              // after the download
  std::vector<std::string> boxes;  // texts, in order
  // 0 skips the comparison of the file's content.
  std::size_t saved_bytes;         // the file holds this much of the stream
  // Whether ML follows the connect's MN. It is false when the dialog is cancelled or the file
  // cannot be opened: the file is opened before the instrument is asked to send.
  bool sent_ml;
  bool device_lost;
};

std::vector<DownloadCase> DownloadCases() {
  // Several TransferBuffers of every byte value, CR, LF and NUL among them,
  // in two bursts with a gap well under the idle limit.
  sim::InstrumentOptions bursts = Streaming(sim::BinaryOfSize(65536));
  bursts.pause_at = 30000;
  bursts.pause_ms = 300;
  // The line drops after 30000 of 80000 bytes. The row expects all 30000 in the file, so bytes
  // that arrived before the hang-up must still be read and written.
  sim::InstrumentOptions cut = Streaming(sim::CsvOfSize(80000));
  cut.unplug_after = 30000;
  const char* disconnected =
      "The instrument was disconnected during the download.\r\n"
      "The file holds only the measurements received before that.";
  // A failure to open shows only a status text, while a failed write or a lost device also brings
  // up one box. /dev/full opens normally and refuses the writes, so its row gets as far as ML.
  return {
      {"EveryByteOfALongStreamInOrderUntranslated", bursts, "measurements.csv", "Done.", {}, 65536, true, false},
      {"CancelSendsNothing", Streaming("x"), "", "", {}, 0, false, false},
      {"AFileLinkedToItselfCannotBeCreated", Streaming("x"), "loop.csv", "Error opening file.", {}, 0, false, false},
      {"AFolderThatDoesNotExist", Streaming("x"), "gone/measurements.csv", "Error opening file.", {}, 0, false, false},
      // Opening a FIFO would wait for a reader, and the window with it.
      {"AFifoIsRefusedInsteadOfBlocking", Streaming("x"), "fifo.csv", "Error opening file.", {}, 0, false, false},
      {"AFullDiskIsReportedOnceAndNeverAsDone",
       Streaming(sim::CsvOfSize(200000)),
       "/dev/full",
       "Failed to write file.",
       {"Failed to write file."},
       0,
       true,
       false},
      {"AnUnplugMidStreamKeepsWhatArrived",
       cut,
       "partial.csv",
       "Download interrupted.",
       {disconnected},
       30000,
       true,
       true},
      // Not one byte after the command: no success to report.
      {"NothingAfterTheCommandIsNotDone", Streaming(""), "empty.csv", "No data received.", {}, 0, true, false},
  };
}

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class Save : public Jobs, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(Save, EachDownloadEndsWithWhatHappenedToTheBytes) {
  const DownloadCase& c = GetParam();
  sim::PtyDevice& device = Connected(c.options);
  TempDir out;
  // A link to itself can never be resolved, so opening it fails even for a user whom file
  // permissions would not stop.
  ASSERT_EQ(symlink((out / "loop.csv").c_str(), (out / "loop.csv").c_str()), 0);
  ASSERT_EQ(mkfifo((out / "fifo.csv").c_str(), 0600), 0);
  // An empty name must stay empty to mean cancel; joined to the folder it would become a path.
  // "/dev/full" starts with a slash and is kept too.
  std::string path = c.save_as.empty() || c.save_as[0] == '/' ? c.save_as : out / c.save_as;
  window.save_names = {path};
  window.statuses.clear();
  DownloadMeasurements(link, window);

  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0].initial_dir, ".");
  EXPECT_EQ(window.dialogs[0].title, "Save measurements.");
  EXPECT_EQ(window.dialogs[0].file_name, "*.csv");
  EXPECT_EQ(window.dialogs[0].filter, "Comma separated file (*.csv)|*.csv");
  EXPECT_EQ(window.status, c.status);
  EXPECT_EQ(window.box_texts(), c.boxes);
  for (const RecordedBox& box : window.boxes) EXPECT_EQ(box.caption, "ERROR");
  std::vector<std::string> commands{"MN"};
  if (c.sent_ml) commands.push_back("ML");
  EXPECT_EQ(device.Commands(), commands);
  EXPECT_TRUE(window.timer1) << "the receive poll runs again";
  // Only a cancelled dialog leaves no status text, and so nothing to clear later.
  EXPECT_EQ(window.timer3, !c.save_as.empty()) << "the status text clears itself";
  if (c.saved_bytes > 0) {
    // EXPECT_TRUE over == prints just the message on a mismatch; EXPECT_EQ would print both
    // strings, up to 65536 bytes of binary.
    EXPECT_TRUE(FileBytes(path) == c.options.stream.substr(0, c.saved_bytes)) << "bytes lost, altered or added";
  }
  EXPECT_EQ(!link.PortOpen(), c.device_lost);
  if (c.device_lost) ExpectShows(window, kNotFound);
  // A download that keeps its device leaves labels and buttons as the connect set them, even when
  // the file failed.
  if (!c.device_lost) ExpectShows(window, {"Instrument found.", "25\r\n>", kCountLabel, false, true});
}

INSTANTIATE_TEST_SUITE_P(Jobs, Save, ::testing::ValuesIn(DownloadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jobs, AFullDiskDrainsTheLineSoNothingIsLeftForTheReceivePoll) {
  Connected(Streaming(sim::CsvOfSize(200000)));
  window.save_names = {"/dev/full"};
  // Puts the reply position back to the start, so the connect's count reply is not taken for
  // leftover stream bytes in the last check.
  link.ResetReply(ReplyReset::kPositionOnly);
  DownloadMeasurements(link, window);
  // Six polls 50 ms apart give stray bytes 300 ms to turn up. If the job stopped reading at the
  // first failed write, the rest of the 200000 bytes would land in the reply here.
  for (int i = 0; i < 6; ++i) {
    usleep(50000);
    RunReceivePoll(link, window);
  }
  EXPECT_EQ(link.ReplyLength(), 0u);
}

TEST_F(Jobs, APauseLongerThanTheIdleLimitEndsTheFileThereAndLeavesTheRestToThePoll) {
  sim::InstrumentOptions options = Streaming(sim::CsvOfSize(30000));
  options.pause_at = 10000;
  // Silence is what ends a download, so a pause of 2.5 s looks the same as the end of the stream:
  // the status is "Done." with 10000 of 30000 bytes saved.
  options.pause_ms = 2500;
  Connected(options);
  TempDir out;
  window.save_names = {out / "cut.csv"};
  // Taken before the download, this marks where the poll will append the remaining bytes.
  std::uint32_t count_reply = link.ReplyLength();
  DownloadMeasurements(link, window);
  EXPECT_TRUE(FileBytes(out / "cut.csv") == options.stream.substr(0, 10000));
  EXPECT_EQ(window.status, "Done.");
  // The download leaves ComBuf alone: the rest goes after the count reply.
  for (int i = 0; i < 200 && link.ReplyLength() < count_reply + 20000; ++i) {
    usleep(50000);
    RunReceivePoll(link, window);
  }
  EXPECT_TRUE(std::string(link.Reply() + count_reply, 20000) == options.stream.substr(10000));
}

TEST_F(Jobs, ANameChosenAfterTheDeviceWentLeavesTheFileAloneAndSaysThereIsNoPort) {
  sim::PtyDevice& device = Connected();
  TempDir out;
  std::ofstream(out / "last-week.csv") << "last week's measurements";
  device.Unplug();  // while the dialog is open: its loop runs the receive poll
  for (int i = 0; i < 100 && link.PortOpen(); ++i) {
    usleep(10000);
    RunReceivePoll(link, window);
  }
  ASSERT_FALSE(link.PortOpen());
  // The name is given when the port is already closed. A job that emptied the file before looking
  // at the port would destroy the old measurements.
  window.save_names = {out / "last-week.csv"};
  DownloadMeasurements(link, window);
  EXPECT_EQ(FileBytes(out / "last-week.csv"), "last week's measurements");
  EXPECT_EQ(window.box_texts(), std::vector<std::string>{"ERROR, No commport."});
  EXPECT_EQ(window.boxes[0].caption, "") << "the link's box, through the window";
  EXPECT_TRUE(window.timer1);
}

TEST_F(Jobs, TheDownloadEndsASecondAfterTheLastByteAndNotBefore) {
  sim::DeviceOptions paced;  // the line rate, with a pause well inside the limit
  paced.instrument = Streaming(sim::CsvOfSize(1500));
  paced.instrument.pause_at = 700;
  // 700 ms of silence stays under the one second that ends a download, so all 1500 bytes belong to
  // one file.
  paced.instrument.pause_ms = 700;
  sim::PtyDevice& device = ports.Add(3, paced);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  TempDir out;
  window.save_names = {out / "m.csv"};
  DownloadMeasurements(link, window);
  auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(FileBytes(out / "m.csv"), paced.instrument.stream) << "a pause under a second is no end";
  // Measured from the device's last write, not from the start, so the time the stream itself takes
  // does not enter into it.
  double after_last_byte = std::chrono::duration<double>(ended - device.LastWriteDone()).count();
  EXPECT_GE(after_last_byte, 1.0);
  EXPECT_LT(after_last_byte, 1.5);  // 1.00-1.10 s here; wide for a loaded machine
  EXPECT_EQ(window.status, "Done.");
  // At the line rate 1500 bytes take about 0.9 s; with the 0.7 s pause and the final second that
  // is some 2.6 s. At about ten pumps a second this gives around 26, so 15 leaves room.
  EXPECT_GE(window.pumps, 15) << "the window is pumped while the bytes trickle in";
  bool counted = false;
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the prefix.
  for (const std::string& text : window.statuses) counted |= text.rfind("Receiving... ", 0) == 0;
  EXPECT_TRUE(counted);
}

// The user agreed to replace the file; it is replaced only by what arrives.
TEST_F(Jobs, AnExistingFileIsEmptiedOnlyWhenTheFirstByteArrives) {
  struct Case {
    const char* name;
    std::string stream;
    const char* status;
    std::string file_after;
  } cases[] = {
      {"nothing came", "", "No data received.", "last week's measurements"},
      {"a short stream", "1,2026-11-01 00:00:00,10.000,mm,OK\r\n", "Done.", "1,2026-11-01 00:00:00,10.000,mm,OK\r\n"},
  };
  for (const Case& c : cases) {
    // Each row gets its own port, link and window, so boxes and status texts from the first cannot
    // show up in the second.
    SimulatedPorts own_ports;
    own_ports.Add(3, Streaming(c.stream));
    SerialLink own_link;
    RecordingWindow w(own_link);
    ASSERT_EQ(own_link.OpenComPort(own_ports.PathOf(3).c_str()), 0);
    TempDir out;
    std::ofstream(out / "old.csv") << "last week's measurements";
    w.save_names = {out / "old.csv"};
    DownloadMeasurements(own_link, w);
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(FileBytes(out / "old.csv"), c.file_after) << c.name;
    EXPECT_TRUE(w.boxes.empty()) << c.name;
  }
  // A new file is created even when nothing comes, and stays empty.
  sim::PtyDevice& device = Connected(Streaming(""));
  (void)device;
  TempDir out;
  window.save_names = {out / "new.csv"};
  DownloadMeasurements(link, window);
  EXPECT_EQ(window.status, "No data received.");
  EXPECT_TRUE(std::filesystem::exists(out / "new.csv"));
  // Together with the first row above: opening creates a missing file but leaves an existing one's
  // content until a byte arrives.
  EXPECT_EQ(FileBytes(out / "new.csv"), "");
}

// The window's close or an end signal, seen by the pump: a stream that would
// go on for a minute stops at the next wake, with what came in the file.
TEST_F(Jobs, AnEndRequestStopsADownloadThatWouldNotEndByItself) {
  sim::DeviceOptions paced;  // the line rate: 100 000 bytes take a minute
  paced.instrument = Streaming(sim::CsvOfSize(100000));
  ports.Add(3, paced);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  TempDir out;
  window.save_names = {out / "m.csv"};
  // Set beforehand, so the false checked at the end shows that the job stopped the poll and did
  // not start it again.
  window.timer1 = true;
  // Counted from the pumps so far, because end_after_pumps is compared with a running total.
  window.end_after_pumps = window.pumps + 10;  // about a second in
  auto start = std::chrono::steady_clock::now();
  DownloadMeasurements(link, window);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 3.0) << "the request was not seen at the pumps";
  std::string saved = FileBytes(out / "m.csv");
  // A second at the line rate is roughly 1600 bytes, so 500 is a low bar: it shows that what came
  // before the request was written out.
  EXPECT_GT(saved.size(), 500u);
  EXPECT_TRUE(saved == paced.instrument.stream.substr(0, saved.size())) << "not a prefix of what was sent";
  EXPECT_NE(window.status, "Done.");
  EXPECT_FALSE(window.timer1) << "the program ends: the poll is not started again";
  EXPECT_TRUE(window.boxes.empty());
}

// A port another program holds is no missing port: the user is told which.
TEST_F(Jobs, AScanThatFindsNothingNamesThePortsOthersHold) {
  struct Case {
    // COM numbers opened by another link before the scan starts.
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
    std::vector<std::unique_ptr<SerialLink>> holders;
    for (int n : c.held) {
      own_ports.Add(n);
      // A second SerialLink plays the other program. It lives until the end of the round, so the
      // port stays held during the whole scan.
      holders.push_back(std::make_unique<SerialLink>());
      ASSERT_EQ(holders.back()->OpenComPort(own_ports.PathOf(n).c_str()), 0);
    }
    if (c.instrument_on_4) own_ports.Add(4);
    SerialLink own_link;
    RecordingWindow w(own_link);
    // A value the job would not produce: it shows that FindInstrument sets the note in both
    // outcomes, to the status text when nothing is found and to empty when something is.
    std::string note = "unset";
    bool found = FindInstrument(own_link, w, &note);
    EXPECT_EQ(found, c.instrument_on_4);
    EXPECT_EQ(w.status, c.status);
    // In the third row COM3 is held as well, but once the instrument turns up on COM4 the held
    // port is not mentioned.
    EXPECT_EQ(note, found ? "" : c.status);
    EXPECT_TRUE(w.boxes.empty());
  }
}

// Bytes that were waiting before a command are no reply to it.
TEST_F(Jobs, TheRestOfALongIdentificationIsNotReadAsTheCount) {
  sim::InstrumentOptions options = WithCount(25);
  options.reply_tail_on = "I";
  // This text does not start with a number. Taken for the count reply, it would bring the firmware
  // box and the exit, which the checks on exit_status and boxes rule out.
  options.reply_tail = "Calibrated 2026-10-02, probe type K\r\n>";
  options.reply_tail_ms = 300;  // after the 200 ms the scan waits for "I"
  ports.Add(3, options);
  window.RunConnect();
  EXPECT_EQ(window.exit_status, -1);
  EXPECT_TRUE(window.boxes.empty());
  ExpectShows(window, {"Instrument found.", "25\r\n>", kCountLabel, false, true});
}

TEST_F(Jobs, ASlowEraseAnswerIsNotReadAsTheNewCount) {
  sim::InstrumentOptions options = WithCount(25);
  options.reply_tail_on = "ME";
  // Sent inside the 400 ms between ME and the next count query. It has no leading number, so
  // reading it as the count would turn a successful erase into the firmware exit.
  options.reply_tail = "Memory erased.\r\n>";
  options.reply_tail_ms = 300;  // after the first pump of the erase
  Connected(options);
  window.yes_no_answers = {BoxAnswer::kYes};
  EraseMemory(link, window);
  EXPECT_EQ(window.exit_status, -1) << "the firmware exit after a successful erase";
  ExpectShows(window, {"Instrument found.", "0\r\n>", kCountLabel, false, false});
}

TEST_F(Jobs, BytesSentUnaskedBeforeTheDownloadAreNotSaved) {
  sim::InstrumentOptions options = Streaming("1,2026-11-01 00:00:00,10.000,mm,OK\r\n");
  // The MN sent by Connected() sets off the tail, so the text comes 300 ms after the count and
  // belongs to no download.
  options.reply_tail_on = "MN";
  options.reply_tail = "unasked text\r\n";
  options.reply_tail_ms = 300;
  Connected(options);
  // Twice the tail's delay, with no receive poll running: the text sits unread in the line when ML
  // is sent, and the job has to drop it.
  usleep(600000);  // the save dialog is open meanwhile
  TempDir out;
  window.save_names = {out / "m.csv"};
  DownloadMeasurements(link, window);
  EXPECT_EQ(FileBytes(out / "m.csv"), options.stream);
  EXPECT_EQ(window.status, "Done.");
}

// --- Erase ---------------------------------------------------------------

TEST_F(Jobs, AnsweringNoSendsNothingAndChangesNothing) {
  sim::PtyDevice& device = Connected();
  window.yes_no_answers = {BoxAnswer::kNo};
  EraseMemory(link, window);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text,
            "This will delete all saved measurements in your instrument.\r\nDo you want to continue ?");
  EXPECT_EQ(window.boxes[0].caption, "");
  EXPECT_EQ(window.boxes[0].buttons, BoxButtons::kYesNo);
  // Still only the connect's query: neither an erase nor a new count was sent.
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"MN"});
  ExpectShows(window, {"Instrument found.", "25\r\n>", kCountLabel, false, true});
}

struct EraseCase {
  const char* name;
  sim::InstrumentOptions options;
  // The device goes while the link still has its port open, so the erase job is the one to
  // discover the loss.
  bool unplug_first;
  Shows want;
  std::vector<std::string> commands;
  int exit_status;
  // The question itself is left out, since it comes first in every row.
  std::vector<std::string> boxes_after_the_question;
};

std::vector<EraseCase> EraseCases() {
  sim::InstrumentOptions late_with_number = WithCount(25), late_without = WithCount(25);
  // This answer starts with a number, so when the count is late, the text left in ComBuf reads as
  // a count of 0 and the label shows "0 erased".
  late_with_number.erase_reply = "0 erased\r\n>";
  late_with_number.count_delay_after_erase_ms = 1000;
  // Here the erase's answer gives no number to fall back on. The firmware exit follows, and the
  // window keeps the 25 from the connect.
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
  ASSERT_FALSE(texts.empty());
  // Drops the question, so the rows list only what came after it; the ASSERT above makes sure
  // there is a first element to drop.
  std::vector<std::string> after(texts.begin() + 1, texts.end());
  EXPECT_EQ(after, c.boxes_after_the_question);
  if (c.commands.size() == 3) {
    auto log = device.Log();
    // log[1] is ME and log[2] the count query. Asking sooner would cut into the time the
    // instrument has for erasing; the bound allows 10 ms of timing slack.
    EXPECT_GE(log[2].seconds - log[1].seconds, 0.39) << "the instrument gets 400 ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, EraseAfterYes, ::testing::ValuesIn(EraseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
