// The simulated instrument, over real pseudo-terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/pty_device.h"
#include "tests/support/child.h"
#include "tests/support/line.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;
using testing_support::Child;
using testing_support::Line;
using testing_support::TempDir;

namespace {

// Everything but the pace stays at its default, so a test passes just the fault it is about. With
// no argument the device answers MN with 25. The pacing test builds its own options, because it
// needs fast left unset.
sim::DeviceOptions Fast(sim::InstrumentOptions instrument = {}) {
  sim::DeviceOptions options;
  options.fast = true;
  options.instrument = std::move(instrument);
  return options;
}

// The needle is captured by value, so the predicate stays valid after a temporary argument is
// gone. An empty needle would match at once, before a byte has come.
auto Contains(const std::string& needle) {
  return [needle](const std::string& s) { return s.find(needle) != std::string::npos; };
}

// The default stop is the prompt that closes a reply. ML has no closing prompt, so the tests read
// its stream by byte count instead.
std::string Ask(Line& line, const std::string& command, const std::string& until = ">") {
  line.Send(command);
  return line.ReadUntil(Contains(until), 2000ms);
}

}  // namespace

TEST(Instrument, AnswersEachCommand) {
  sim::PtyDevice device(Fast());
  Line line(device.Path());
  ASSERT_TRUE(line.ok());
  EXPECT_NE(Ask(line, "\r").find('>'), std::string::npos);
  EXPECT_NE(Ask(line, "I").find("Duriraz Pro Q7"), std::string::npos);
  EXPECT_EQ(Ask(line, "MN"), "25\r\n>");
  line.Send("ML");
  // The expected length comes from the same 25 that MN reported, which ties the count to the
  // number of rows streamed.
  std::string stream = line.ReadBytes(sim::MeasurementCsv(25).size(), 3000ms);
  EXPECT_EQ(stream, sim::MeasurementCsv(25));
  EXPECT_EQ(line.ReadFor(300ms), "") << "the stream ends in silence";
  // The reply to ME is read up to its prompt and dropped. Left unread, it would stand in front of
  // the next count and break the exact comparison with "0\r\n>".
  Ask(line, "ME");
  EXPECT_EQ(Ask(line, "MN"), "0\r\n>");
  EXPECT_EQ(device.MemoryCount(), 0);
  // The log keeps the order of arrival and repeats, so MN appears twice, and a bare carriage
  // return counts as a command too.
  std::vector<std::string> expected = {"\r", "I", "MN", "ML", "ME", "MN"};
  EXPECT_EQ(device.Commands(), expected);
}

TEST(Instrument, MeasurementLinesHaveOneRowPerPositionWithFiveColumns) {
  std::string csv = sim::MeasurementCsv(3);
  EXPECT_EQ(csv.rfind("1,2026-11-01 00:15:00,", 0), 0u) << csv;
  int lines = 0;
  // Stepping 2 past each match skips the "\r\n" just found; without it the search would find the
  // same line end for ever.
  for (size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 3);
  // Five columns take four commas, so three rows give 3 * 4 = 12.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 12);
}

TEST(Instrument, ACommandSplitAcrossWritesIsUnderstoodAndTheLogHasItsTime) {
  sim::PtyDevice device(Fast());
  Line line(device.Path());
  line.Send("M");
  // The gap lets the M arrive alone, so the device has to keep it until the N completes the
  // command.
  std::this_thread::sleep_for(100ms);
  line.Send("N");
  EXPECT_EQ(line.ReadUntil(Contains(">"), 2000ms), "25\r\n>");
  std::vector<sim::LogEntry> log = device.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].command, "MN");
  // N is sent at least 100 ms after M, so the entry carries the time the command was completed.
  // The bound sits 10 ms lower as slack.
  EXPECT_GT(log[0].seconds, 0.09);
  EXPECT_EQ(device.Received(), "MN");
}

TEST(Instrument, SendsAtTheLineRateUnlessFast) {
  sim::InstrumentOptions instrument = sim::Streaming(sim::CsvOfSize(3500));  // two seconds of line
  sim::DeviceOptions paced;
  paced.instrument = instrument;
  sim::PtyDevice device(paced);
  Line line(device.Path());
  line.Send("ML");
  std::string first = line.ReadBytes(1, 2000ms);
  auto start = std::chrono::steady_clock::now();
  std::string rest = line.ReadBytes(3500 - first.size(), 5000ms);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(first.size() + rest.size(), 3500u);
  double rate = static_cast<double>(rest.size()) / seconds;
  EXPECT_NEAR(rate, sim::kLineBytesPerSecond, sim::kLineBytesPerSecond * 0.04) << rate << " bytes/s";

  sim::PtyDevice fast(Fast(instrument));
  Line fast_line(fast.Path());
  auto fast_start = std::chrono::steady_clock::now();
  fast_line.Send("ML");
  EXPECT_EQ(fast_line.ReadBytes(3500, 2000ms).size(), 3500u);
  EXPECT_LT(std::chrono::steady_clock::now() - fast_start, 500ms);
}

TEST(InstrumentFaults, WrongDevicesAnswerWrongly) {
  struct Case {
    const char* name;
    sim::InstrumentOptions options;
    std::string probe_reply, ident_reply;
  };
  sim::InstrumentOptions silent, echo, no_ident;
  silent.silent = true;
  echo.echo = true;
  no_ident.no_identification = true;
  // An echo returns the bare command with no prompt. The device without identification still
  // answers the carriage return normally and differs only in its reply to I.
  Case cases[] = {
      {"silent", silent, "", ""},
      {"echo", echo, "\r", "I"},
      {"no identification", no_ident, "\r\n>", "?\r\n>"},
  };
  for (Case& c : cases) {
    sim::PtyDevice device(Fast(c.options));
    Line line(device.Path());
    line.Send("\r");
    // Reading for a fixed time suits a device that may send nothing, and it also catches extra
    // bytes after the expected reply.
    EXPECT_EQ(line.ReadFor(800ms), c.probe_reply) << c.name;
    line.Send("I");
    EXPECT_EQ(line.ReadFor(800ms), c.ident_reply) << c.name;
    // Even the silent device logs both commands, so its empty replies mean it heard them and did
    // not answer.
    std::vector<std::string> expected = {"\r", "I"};
    EXPECT_EQ(device.Commands(), expected) << c.name;
  }
}

// The smallest sizes count the whole reply: "25\r\n>" is 5 bytes, and one leading blank or letter
// makes it 6. The oversized reply is checked by its beginning and its length alone.
TEST(InstrumentFaults, CountRepliesInEveryStyle) {
  struct Case {
    sim::CountStyle style;
    std::string begins;
    size_t at_least;
  } cases[] = {
      {sim::CountStyle::kPlain, "25\r\n>", 5},
      {sim::CountStyle::kLeadingBlank, " 25\r\n>", 6},
      {sim::CountStyle::kLetterFirst, "E25\r\n>", 6},
      {sim::CountStyle::kOversized, "25xxxx", 45000},
  };
  for (const Case& c : cases) {
    sim::InstrumentOptions options;
    options.count_style = c.style;
    sim::PtyDevice device(Fast(options));
    Line line(device.Path());
    line.Send("MN");
    std::string reply = line.ReadUntil(Contains(">"), 3000ms);
    EXPECT_EQ(reply.substr(0, c.begins.size()), c.begins);
    EXPECT_GE(reply.size(), c.at_least);
  }
}

TEST(InstrumentFaults, ALateCountComesAfterItsDelay) {
  sim::InstrumentOptions options;
  options.count_delay_ms = 1000;
  sim::PtyDevice device(Fast(options));
  Line line(device.Path());
  line.Send("MN");
  // This window covers the first half of the 1000 ms delay, and the next read has 2000 ms for the
  // half that is left.
  EXPECT_EQ(line.ReadFor(500ms), "");
  EXPECT_EQ(line.ReadUntil(Contains(">"), 2000ms), "25\r\n>");
}

TEST(InstrumentFaults, APauseInTheStream) {
  sim::InstrumentOptions options = sim::Streaming(sim::BinaryOfSize(20000));
  options.pause_at = 5000;
  options.pause_ms = 1500;
  sim::PtyDevice device(Fast(options));
  Line line(device.Path());
  line.Send("ML");
  std::string before = line.ReadBytes(5000, 2000ms);
  EXPECT_EQ(line.ReadFor(1000ms), "");
  std::string after = line.ReadBytes(15000, 3000ms);
  EXPECT_TRUE(before + after == options.stream);
}

// Each burst whole and on its own, the gap between them silent, the pause
// in place of a gap.
TEST(InstrumentFaults, AStreamInBurstsWithAPause) {
  sim::InstrumentOptions options = sim::Streaming(sim::BinaryOfSize(100));
  options.burst_bytes = 30;
  options.burst_gap_ms = 300;
  options.pause_at = 50;
  options.pause_ms = 1000;
  sim::PtyDevice device(Fast(options));
  Line line(device.Path());
  line.Send("ML");
  std::string got;
  for (std::size_t burst : {30u, 20u, 30u, 20u}) {
    std::string piece = line.ReadBytes(burst, 2000ms);
    EXPECT_EQ(piece.size(), burst);
    got += piece;
    EXPECT_EQ(line.ReadFor(200ms), "") << "no silence after " << got.size() << " bytes";
  }
  EXPECT_TRUE(got == options.stream);
}

TEST(InstrumentFaults, AnUnplugComesOnlyAfterTheBytesBeforeItWereRead) {
  sim::InstrumentOptions options = sim::Streaming(sim::CsvOfSize(50000));
  options.unplug_after = 30000;
  sim::PtyDevice device(Fast(options));
  Line line(device.Path());
  line.Send("ML");
  // A slow reader: the cut must wait for it.
  std::string got;
  while (!line.hung_up() && got.size() < 40000) {
    got += line.ReadBytes(1000, 1000ms);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(line.hung_up());
  EXPECT_EQ(got.size(), 30000u);
  EXPECT_TRUE(got == options.stream.substr(0, 30000));
  EXPECT_TRUE(device.Unplugged());
}

TEST(InstrumentFaults, AFloodFollowsTheFirstCount) {
  sim::InstrumentOptions options;
  options.flood_bytes = 200000;
  sim::PtyDevice device(Fast(options));
  Line line(device.Path());
  line.Send("MN");
  EXPECT_EQ(line.ReadUntil(Contains(">"), 2000ms), "25\r\n>");
  // The whole flood is read out here, since bytes left over would come before the second count.
  EXPECT_EQ(line.ReadBytes(200000, 5000ms).size(), 200000u);
  line.Send("MN");
  EXPECT_EQ(line.ReadUntil(Contains(">"), 2000ms), "25\r\n>");
  EXPECT_EQ(line.ReadFor(600ms), "") << "one flood only";
}

TEST(Q7sim, ServesThroughItsLinkUntilTerminatedAndThenRemovesIt) {
  TempDir dir;
  Child sim({Q7SIM_PATH, "--dir", dir.path(), "--com", "7", "--count", "3", "--fast", "--silent-com", "2", "--log",
             dir / "log.txt"});
  ASSERT_TRUE(sim.started());
  // The links are looked at only after the ready line, as the process needs time to make them.
  EXPECT_NE(sim.ReadLine().find("ready"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "com7"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "com2"));
  {
    Line line(dir / "com7");
    EXPECT_EQ(Ask(line, "MN"), "3\r\n>");
    Line silent(dir / "com2");
    silent.Send("\r");
    EXPECT_EQ(silent.ReadFor(300ms), "");
  }
  sim.Signal(SIGTERM);
  int status = sim.Wait();
  // A normal exit with status 0 means the program handled SIGTERM and closed down by itself; a
  // process killed by the signal would not count as exited.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(dir / "com7"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "com2"));
  std::ifstream log(dir / "log.txt");
  std::string time, what;
  // The log is read after the process has ended. Its first line splits at blanks into a time and a
  // command, and MN was the first command sent.
  log >> time >> what;
  EXPECT_EQ(what, "MN");
}

namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Someone following the log (tail -f) sees each command while q7sim runs,
// as a whole line.
TEST(Q7sim, TheLogIsWrittenALineAsEachCommandComes) {
  TempDir dir;
  const std::string log = dir / "log.txt";
  Child sim({Q7SIM_PATH, "--dir", dir.path(), "--com", "4", "--fast", "--log", log});
  ASSERT_NE(sim.ReadLine().find("ready"), std::string::npos);
  Line line(dir / "com4");
  std::vector<std::string> seen;
  for (const char* command : {"\r", "MN"}) {
    Ask(line, command);
    std::string text;
    for (int i = 0; i < 250 && std::count(text.begin(), text.end(), '\n') <= static_cast<long>(seen.size()); ++i) {
      std::this_thread::sleep_for(20ms);
      text = FileText(log);
    }
    seen.push_back(text);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find(" <CR>\n"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[0].find("MN"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1].rfind(seen[0], 0), 0u) << "the first line stays as it was";
  EXPECT_NE(seen[1].find(" MN\n", seen[0].size() - 1), std::string::npos) << seen[1];
  EXPECT_EQ(waitpid(sim.pid(), nullptr, WNOHANG), 0) << "q7sim still runs";
  sim.Signal(SIGTERM);
  int status = sim.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileText(log), seen[1]) << "no line twice at the end";
}

TEST(Q7sim, HelpListsTheOptions) {
  Child help({Q7SIM_PATH, "--help"});
  std::string text = help.ReadAll();
  int status = help.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* option : {"--dir", "--com", "--count", "--fast", "--silent", "--echo", "--no-ident", "--count-delay",
                             "--count-style", "--pause-at", "--unplug-after", "--flood", "--silent-com", "--log"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

// Refused at once with status 2 (never a hang or an allocation failure), in
// one line that names what is wrong, and nothing made.
TEST(Q7sim, ABadArgumentIsRefusedNamingWhatIsWrong) {
  TempDir dir;
  const std::string ports = dir / "ports";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--dir", ports, "--com", "256"}, "--com 256 is out of range (1 ... 255)"},
      {{"--dir", ports, "--com", "0"}, "--com 0 is out of range (1 ... 255)"},
      {{"--dir", ports, "--com", "COM3"}, "--com needs a number, not 'COM3'"},
      {{"--com", "3"}, "--dir is required"},
      {{"--dir", ports}, "--com is required"},
      {{}, "--dir and --com are required"},
      {{"--dir", ports, "--com"}, "--com needs a value"},
      {{"--dir", ports, "--com", "3", "--count", "-1"}, "--count -1 is out of range (0 ... 1000000)"},
      {{"--dir", ports, "--com", "3", "--count", "many"}, "--count needs a number, not 'many'"},
      {{"--dir", ports, "--com", "3", "--count", "2147483647"}, "--count 2147483647 is out of range (0 ... 1000000)"},
      {{"--dir", ports, "--com", "3", "--count", "99999999999"}, "--count 99999999999 is out of range (0 ... 1000000)"},
      {{"--dir", ports, "--com", "3", "--count-delay", "-5"}, "--count-delay -5 is out of range (0 ... 2147483647)"},
      {{"--dir", ports, "--com", "3", "--stream-size", "-1"}, "--stream-size -1 is out of range (0 or more)"},
      {{"--dir", ports, "--com", "3", "--silent-com", "300"}, "--silent-com 300 is out of range (1 ... 255)"},
      {{"--dir", ports, "--com", "3", "--silent-com", "3"}, "--silent-com 3 is the instrument's own --com"},
      {{"--dir", ports, "--com", "3", "--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", Q7SIM_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child bad(argv);
    std::string said = bad.ReadAll();
    int status = bad.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.says << ": " << status;
    EXPECT_EQ(said.rfind("q7sim: " + c.says, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(std::filesystem::exists(ports)) << c.says;
  }
}

// The README's first command names a folder that need not exist yet; the
// folders made for it go at the end, those that were there stay, and so
// does a folder made that holds a file of the user's.
TEST(Q7sim, MakesItsFolderOrSaysWhichItCannotMakeAndRemovesWhatItMade) {
  TempDir dir;
  struct Case {
    std::string folder, log;
    std::vector<std::string> gone, kept;
  } cases[] = {
      {dir / "new/ports", "", {dir / "new/ports", dir / "new"}, {dir.path()}},
      {dir / "kept/", "", {}, {dir / "kept"}},
      {dir / "with-log/ports", dir / "with-log/log.txt", {dir / "with-log/ports"}, {dir / "with-log/log.txt"}},
  };
  std::filesystem::create_directory(dir / "kept");
  for (const Case& c : cases) {
    std::vector<std::string> argv{Q7SIM_PATH, "--dir", c.folder, "--com", "3"};
    if (!c.log.empty()) argv.insert(argv.end(), {"--log", c.log});
    Child sim(argv);
    EXPECT_NE(sim.ReadLine().find("ready"), std::string::npos) << c.folder;
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(c.folder) / "com3")) << c.folder;
    sim.Signal(SIGTERM);
    int status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.folder << ": " << status;
    for (const std::string& path : c.gone) EXPECT_FALSE(std::filesystem::exists(path)) << path << " was left";
    for (const std::string& path : c.kept) EXPECT_TRUE(std::filesystem::exists(path)) << path << " was removed";
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "kept"));

  std::ofstream(dir / "a-file") << "not a folder";
  Child refused({"sh", "-c", "exec \"$0\" --dir \"$1\" --com 3 2>&1", Q7SIM_PATH, dir / "a-file/ports"});
  std::string said = refused.ReadAll();
  int status = refused.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(said.find(dir / "a-file/ports"), std::string::npos) << said;
}
