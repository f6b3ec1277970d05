// The download ("Save to file") over real ptys with simulated instruments,
// against a recording window: every byte into the file, and what the user
// sees for each way it ends.
#include "instrument/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "os/output_file.h"
#include "os/output_file_system.h"
#include "tests/support/jobs_fixture.h"
#include "tests/support/pty.h"

using namespace testing_support;

namespace {

struct DownloadCase {
  const char* name;
  sim::InstrumentOptions options;
  // The name the dialog returns, inside the test's folder; "" cancels, and
  // an absolute path is used as it stands.
  std::string save_as;
  std::string status;              // after the download
  std::vector<std::string> boxes;  // texts, in order
  std::size_t saved_bytes;         // the file holds this much of the stream
  bool sent_ml;
  bool device_lost;
};

// Names the test turns into a device of its own.
constexpr const char* kAnotherLine = "<another serial line>";
constexpr const char* kOwnPort = "<the instrument's own port>";
constexpr const char* kBlockDevice = "<a block device>";

std::vector<DownloadCase> DownloadCases() {
  // Several TransferBuffers of every byte value, CR, LF and NUL among them,
  // in two bursts with a gap well under the idle limit.
  sim::InstrumentOptions bursts = Streaming(sim::BinaryOfSize(65536));
  bursts.pause_at = 30000;
  bursts.pause_ms = 300;
  sim::InstrumentOptions cut = Streaming(sim::CsvOfSize(80000));
  cut.unplug_after = 30000;
  const char* disconnected =
      "The instrument was disconnected during the download.\r\n"
      "The file holds only the measurements received before that.";
  return {
      {"EveryByteOfALongStreamInOrderUntranslated", bursts, "measurements.csv", "Done.", {}, 65536, true, false},
      {"CancelSendsNothing", Streaming("x"), "", "", {}, 0, false, false},
      {"AFileLinkedToItselfCannotBeCreated", Streaming("x"), "loop.csv", "Error opening file.", {}, 0, false, false},
      {"AFolderThatDoesNotExist", Streaming("x"), "gone/measurements.csv", "Error opening file.", {}, 0, false, false},
      // Opening a FIFO would wait for a reader, and the window with it.
      {"AFifoIsRefusedInsteadOfBlocking", Streaming("x"), "fifo.csv", "Error opening file.", {}, 0, false, false},
      // A device that is not a file: the download would go down another
      // line, or back into the instrument as commands.
      {"AnotherSerialLineIsNoFile", Streaming("MEx"), kAnotherLine, "Error opening file.", {}, 0, false, false},
      {"TheInstrumentsOwnPortIsNoFile", Streaming("MEx"), kOwnPort, "Error opening file.", {}, 0, false, false},
      {"ABlockDeviceIsNoFile", Streaming("x"), kBlockDevice, "Error opening file.", {}, 0, false, false},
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
  ASSERT_EQ(symlink((out / "loop.csv").c_str(), (out / "loop.csv").c_str()), 0);
  ASSERT_EQ(mkfifo((out / "fifo.csv").c_str(), 0600), 0);
  std::string path = c.save_as.empty() || c.save_as[0] == '/' ? c.save_as : out / c.save_as;
  Pty other_line;
  if (c.save_as == kAnotherLine) path = other_line.slave();
  if (c.save_as == kOwnPort) path = device.Path();
  if (c.save_as == kBlockDevice) {
    path = out / "loop";
    if (mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
      GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
  }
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
  EXPECT_EQ(window.timer3, !c.save_as.empty()) << "the status text clears itself";
  if (c.saved_bytes > 0) {
    EXPECT_TRUE(FileBytes(path) == c.options.stream.substr(0, c.saved_bytes)) << "bytes lost, altered or added";
  }
  pollfd sent_on{other_line.master(), POLLIN, 0};
  EXPECT_EQ(poll(&sent_on, 1, 0), 0) << "bytes went down another line";
  EXPECT_EQ(!link.PortOpen(), c.device_lost);
  if (c.device_lost) ExpectShows(window, kNotFound);
  if (!c.device_lost) ExpectShows(window, {"Instrument found.", "25\r\n>", kCountLabel, false, true});
}

INSTANTIATE_TEST_SUITE_P(Jobs, Save, ::testing::ValuesIn(DownloadCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The cable pulled right after "ML": not a byte came, and the file the user
// chose to replace still holds what it held. The box says what is so.
TEST_F(Jobs, AnUnplugBeforeTheFirstByteSaysNothingWasWrittenAndLeavesTheFile) {
  sim::InstrumentOptions cut = Streaming(sim::CsvOfSize(1000));
  cut.unplug_after = 0;
  Connected(cut);
  TempDir out;
  std::ofstream(out / "site4.csv") << "last week";
  window.save_names = {out / "site4.csv"};
  DownloadMeasurements(link, window);
  EXPECT_EQ(window.status, "Download interrupted.");
  EXPECT_EQ(window.box_texts(), std::vector<std::string>{"The instrument was disconnected before any measurement "
                                                         "arrived.\r\nNothing was written to the file."});
  EXPECT_EQ(FileBytes(out / "site4.csv"), "last week");
}

// What another program does to the file's name (or its bytes) while the
// download writes it. The file's bytes are where the user can reach them as
// long as the file has a name, wherever that is now; with no name left they
// are on no disk the user can reach, and with bytes cut or added the file
// is not what came: the download is no "Done.".
struct NameCase {
  const char* name;
  // Done to the folder `out` that holds site4/measurements.csv, and the
  // link "current" to site4.
  void (*change)(const std::filesystem::path& out);
  const char* kept_at;  // where the download's bytes are now; null: nowhere
  const char* save_as = "site4/measurements.csv";
};

std::vector<NameCase> NameCases() {
  namespace fs = std::filesystem;
  return {
      {"MovedInItsFolder",
       [](const fs::path& out) { fs::rename(out / "site4/measurements.csv", out / "site4/moved.csv"); },
       "site4/moved.csv"},
      {"MovedToAnotherFolder", [](const fs::path& out) { fs::rename(out / "site4/measurements.csv", out / "m.csv"); },
       "m.csv"},
      {"ItsFolderRenamed", [](const fs::path& out) { fs::rename(out / "site4", out / "site5"); },
       "site5/measurements.csv"},
      {"RemovedWhileASecondLinkRemains",
       [](const fs::path& out) {
         fs::create_hard_link(out / "site4/measurements.csv", out / "second.csv");
         fs::remove(out / "site4/measurements.csv");
       },
       "second.csv"},
      {"Removed", [](const fs::path& out) { fs::remove(out / "site4/measurements.csv"); }, nullptr},
      {"RemovedWithItsFolder", [](const fs::path& out) { fs::remove_all(out / "site4"); }, nullptr},
      {"ReplacedByAnotherFile",
       [](const fs::path& out) {
         std::ofstream(out / "other.csv") << "another file";
         fs::rename(out / "other.csv", out / "site4/measurements.csv");
       },
       nullptr},
      {"TheFolderLinkItWasSavedThroughRemoved", [](const fs::path& out) { fs::remove(out / "current"); },
       "site4/measurements.csv", "current/measurements.csv"},
      // Another program at the bytes themselves: the file no longer holds
      // what was written, whole and alone.
      {"EmptiedByAnotherProgram", [](const fs::path& out) { fs::resize_file(out / "site4/measurements.csv", 0); },
       nullptr},
      {"WrittenToByAnotherProgram",
       [](const fs::path& out) {
         std::ofstream(out / "site4/measurements.csv", std::ios::app) << "another program's line\r\n";
       },
       nullptr},
      {"BothLinksRemoved",
       [](const fs::path& out) {
         fs::create_hard_link(out / "site4/measurements.csv", out / "second.csv");
         fs::remove(out / "site4/measurements.csv");
         fs::remove(out / "second.csv");
       },
       nullptr},
  };
}

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameDuringTheDownload : public Jobs, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameDuringTheDownload, IsDoneWhileTheFileHasANameAndAFailedWriteWhenItHasNone) {
  const NameCase& c = GetParam();
  sim::DeviceOptions paced;  // the line rate: more than two seconds
  paced.instrument = Streaming(sim::CsvOfSize(4000));
  ports.Add(3, paced);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  TempDir out;
  std::filesystem::create_directory(out / "site4");
  std::filesystem::create_directory_symlink("site4", out / "current");
  const std::string path = out / c.save_as;
  window.save_names = {path};
  std::atomic<bool> changed{false};
  std::thread other_program([&] {
    // Once the first second's sync has put bytes in the file: the rest
    // arrives after the change.
    for (int i = 0; i < 1000 && !changed; ++i) {
      std::error_code error;
      if (std::filesystem::file_size(path, error) > 0 && !error) {
        c.change(out.path());
        changed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  DownloadMeasurements(link, window);
  other_program.join();
  ASSERT_TRUE(changed) << "the file never had bytes during the download";
  if (c.kept_at != nullptr) {
    EXPECT_EQ(window.status, "Done.");
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_TRUE(FileBytes(out / c.kept_at) == paced.instrument.stream) << "bytes lost, altered or added";
  } else {
    EXPECT_EQ(window.status, "Failed to write file.");
    EXPECT_EQ(window.box_texts(), std::vector<std::string>{"Failed to write file."});
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, NameDuringTheDownload, ::testing::ValuesIn(NameCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Jobs, AFullDiskDrainsTheLineSoNothingIsLeftForTheReceivePoll) {
  Connected(Streaming(sim::CsvOfSize(200000)));
  window.save_names = {"/dev/full"};
  link.ResetReply(ReplyReset::kPositionOnly);
  DownloadMeasurements(link, window);
  for (int i = 0; i < 6; ++i) {
    usleep(50000);
    RunReceivePoll(link, window);
  }
  EXPECT_EQ(link.ReplyLength(), 0u);
}

TEST_F(Jobs, APauseLongerThanTheIdleLimitEndsTheFileThereAndLeavesTheRestToThePoll) {
  sim::InstrumentOptions options = Streaming(sim::CsvOfSize(30000));
  options.pause_at = 10000;
  options.pause_ms = 2500;
  Connected(options);
  TempDir out;
  window.save_names = {out / "cut.csv"};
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

// A pause near the second of silence, in streams whose small reads gather
// for 50 ms between them: at the line rate, and in bursts spaced just under
// and just over that. A pause under the second is no end; one well over it
// ends the file there, the rest going to the receive poll. (The last byte
// of a gathered read is known only to within the gathering: a pause just
// over the second may still be joined.)
struct NearPause {
  const char* name;
  bool fast;
  std::size_t burst_bytes;  // 0: one steady stream
  int burst_gap_ms;
  int pause_ms;
  bool ends_there;
};

void PrintTo(const NearPause& c, std::ostream* os) { *os << c.name; }

class PauseNearTheSecond : public Jobs, public ::testing::WithParamInterface<NearPause> {};

TEST_P(PauseNearTheSecond, JoinsUnderItAndEndsTheFileOverIt) {
  const NearPause& c = GetParam();
  sim::DeviceOptions device_options;
  device_options.fast = c.fast;
  device_options.instrument = Streaming(sim::CsvOfSize(800));
  device_options.instrument.pause_at = 600;
  device_options.instrument.pause_ms = c.pause_ms;
  device_options.instrument.burst_bytes = c.burst_bytes;
  device_options.instrument.burst_gap_ms = c.burst_gap_ms;
  const std::string& stream = device_options.instrument.stream;
  sim::PtyDevice& device = ports.Add(3, device_options);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  window.timer1 = true;
  TempDir out;
  window.save_names = {out / "m.csv"};
  DownloadMeasurements(link, window);
  auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(window.status, "Done.");
  if (!c.ends_there) {
    EXPECT_TRUE(FileBytes(out / "m.csv") == stream) << "bytes lost, doubled or cut at a pause under a second";
    double after_last_byte = std::chrono::duration<double>(ended - device.LastWriteDone()).count();
    EXPECT_GE(after_last_byte, 1.0);
    EXPECT_LT(after_last_byte, 1.5);  // wide for a loaded machine
    return;
  }
  EXPECT_TRUE(FileBytes(out / "m.csv") == stream.substr(0, 600)) << "the pause over a second did not end the file";
  // The rest, byte for byte, to the receive poll.
  for (int i = 0; i < 100 && link.ReplyLength() < 200; ++i) {
    usleep(50000);
    RunReceivePoll(link, window);
  }
  EXPECT_TRUE(std::string(link.Reply(), link.ReplyLength()) == stream.substr(600));
}

INSTANTIATE_TEST_SUITE_P(Jobs, PauseNearTheSecond,
                         ::testing::Values(NearPause{"LineRatePauseUnderASecond", false, 0, 0, 990, false},
                                           NearPause{"LineRatePauseOverASecond", false, 0, 0, 1200, true},
                                           NearPause{"Bursts45msApartPauseUnderASecond", true, 20, 45, 990, false},
                                           NearPause{"Bursts45msApartPauseOverASecond", true, 20, 45, 1200, true},
                                           NearPause{"Bursts55msApartPauseUnderASecond", true, 20, 55, 990, false},
                                           NearPause{"Bursts55msApartPauseOverASecond", true, 20, 55, 1200, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A stand-in for a disk whose first sync takes 3 s (this machine has no such
// disk to offer): the real sync, after the wait.
bool SlowFirstSync(std::FILE* file) {
  static std::atomic<bool> first{true};
  if (first.exchange(false)) std::this_thread::sleep_for(std::chrono::seconds(3));
  return os::SyncFileToDisk(file);
}

// The sync of the first second falls into a pause of 1.5 s: the pause still
// ends the file, and the slow disk only delays the end.
TEST_F(Jobs, ASlowSyncNeverJoinsWhatAPauseSeparated) {
  sim::InstrumentOptions options = Streaming(sim::CsvOfSize(3000));
  options.pause_at = 1000;  // about 0.6 s at the line rate
  options.pause_ms = 1500;
  Connected(options);
  TempDir out;
  link.ResetReply(ReplyReset::kPositionOnly);
  link.SendCommand("ML");
  {
    os::OutputFile file(out / "cut.csv", SlowFirstSync);
    DownloadResult result = ReadUntilQuiet(link, window, file);
    EXPECT_EQ(result.bytes_received, 1000u);
    EXPECT_TRUE(file.Close());
  }
  EXPECT_TRUE(FileBytes(out / "cut.csv") == options.stream.substr(0, 1000));
}

// A disk that takes the bytes but cannot keep them (this machine has none
// to offer): the sync, which runs apart from the reading, fails.
bool FailingSync(std::FILE*) { return false; }

// The sync's failure reaches the reading: told once, the download no
// success, and the close says so too.
TEST_F(Jobs, ASyncThatFailsIsAFailedWriteToldOnce) {
  sim::DeviceOptions paced;  // the line rate: about 3 s, a sync each second
  paced.instrument = Streaming(sim::CsvOfSize(5000));
  ports.Add(3, paced);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  TempDir out;
  link.SendCommand("ML");
  os::OutputFile file(out / "m.csv", FailingSync);
  DownloadResult result = ReadUntilQuiet(link, window, file);
  EXPECT_TRUE(result.write_failed);
  EXPECT_EQ(window.box_texts(), std::vector<std::string>{"Failed to write file."});
  EXPECT_FALSE(file.Close());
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
  paced.instrument.pause_ms = 700;
  sim::PtyDevice& device = ports.Add(3, paced);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  TempDir out;
  window.save_names = {out / "m.csv"};
  DownloadMeasurements(link, window);
  auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(FileBytes(out / "m.csv"), paced.instrument.stream) << "a pause under a second is no end";
  double after_last_byte = std::chrono::duration<double>(ended - device.LastWriteDone()).count();
  EXPECT_GE(after_last_byte, 1.0);
  EXPECT_LT(after_last_byte, 1.5);  // 1.00-1.10 s here; wide for a loaded machine
  EXPECT_EQ(window.status, "Done.");
  EXPECT_GE(window.pumps, 15) << "the window is pumped while the bytes trickle in";
  bool counted = false;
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
  window.timer1 = true;
  window.end_after_pumps = window.pumps + 10;  // about a second in
  auto start = std::chrono::steady_clock::now();
  DownloadMeasurements(link, window);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 3.0) << "the request was not seen at the pumps";
  std::string saved = FileBytes(out / "m.csv");
  EXPECT_GT(saved.size(), 500u);
  EXPECT_TRUE(saved == paced.instrument.stream.substr(0, saved.size())) << "not a prefix of what was sent";
  EXPECT_NE(window.status, "Done.");
  EXPECT_FALSE(window.timer1) << "the program ends: the poll is not started again";
  EXPECT_TRUE(window.boxes.empty());
}

TEST_F(Jobs, BytesSentUnaskedBeforeTheDownloadAreNotSaved) {
  sim::InstrumentOptions options = Streaming("1,2026-11-01 00:00:00,10.000,mm,OK\r\n");
  options.reply_tail_on = "MN";
  options.reply_tail = "unasked text\r\n";
  options.reply_tail_ms = 300;
  Connected(options);
  usleep(600000);  // the save dialog is open meanwhile
  TempDir out;
  window.save_names = {out / "m.csv"};
  DownloadMeasurements(link, window);
  EXPECT_EQ(FileBytes(out / "m.csv"), options.stream);
  EXPECT_EQ(window.status, "Done.");
}

}  // namespace

// Root's stty -F on the instrument's line while the download runs (XON/XOFF,
// line editing): what came meanwhile may have been altered, so the download
// is never "Done."; the file stays, and the user is told to save again.
TEST_F(Jobs, ALineChangedByAnotherProgramDuringTheDownloadIsNeverDone) {
  sim::DeviceOptions paced;  // the line rate: 8000 bytes take more than four seconds
  paced.instrument = Streaming(sim::CsvOfSize(8000));
  sim::PtyDevice& device = ports.Add(3, paced);
  // The other program's descriptor, opened before the reader marks the line
  // for itself: what root's stty gets past the mark, any user gets so. The
  // reader takes its own process for no other program.
  int other = open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
  window.timer1 = true;
  TempDir out;
  window.save_names = {out / "m.csv"};
  std::thread stty([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    termios tio{};
    tcgetattr(other, &tio);
    tio.c_iflag |= IXON;
    tio.c_lflag |= ICANON;
    tcsetattr(other, TCSANOW, &tio);
  });
  DownloadMeasurements(link, window);
  stty.join();
  EXPECT_EQ(window.status, "Line settings changed during the download.");
  EXPECT_EQ(window.box_texts(),
            std::vector<std::string>{"Another program changed the serial line's settings during the download.\r\n"
                                     "The file may hold altered measurements: save them again."});
  termios now{};
  ASSERT_EQ(tcgetattr(other, &now), 0);
  close(other);
  EXPECT_FALSE(now.c_lflag & ICANON) << "the line is set again for the next command";
  EXPECT_FALSE(now.c_iflag & IXON);
}
