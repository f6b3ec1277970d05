// Faults end to end: pulled cables, floods, a second reader, bad places to
// save. Nothing received is lost, nothing cut is called done, and the reader
// keeps working.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/dialogs.h"
#include "tests/support/reader.h"
#include "tests/support/unprivileged.h"

extern char** environ;

using namespace testing_support;

namespace {

class Faults : public ::testing::Test, public ReaderFixture {
 protected:
  BoxAnswerer boxes;
};

// The real program, offscreen, on the given ports.
pid_t StartReader(const std::string& port_dir) {
  std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "Q7READER_PORT_DIR=" + port_dir};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "Q7READER_PORT_DIR=", 18) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(Q7READER_PATH), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, Q7READER_PATH, nullptr, nullptr, argv, envp.data());
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

TEST_F(Faults, AnUnplugDuringTheProbeOrIdentificationMovesTheScanOn) {
  for (const char* command : {"\r", "I"}) {
    SimulatedPorts ports;
    sim::InstrumentOptions cut;
    cut.unplug_on = command;
    ports.Add(3, cut);
    auto& instrument = ports.Add(4);
    TForm1 f(Application);
    f.Load();
    EXPECT_EQ(Text(f.Label3), "Instrument found.") << int(command[0]);
    EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
  }
  EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(Faults, AnUnplugMidDownloadKeepsTheBytesAndConnectWorksOnceTheDeviceIsBack) {
  sim::InstrumentOptions options;
  options.stream = sim::BinaryOfSize(60000);
  options.stream_given = true;
  options.unplug_after = 25000;
  ports.Add(3, options);
  TForm1& f = Start();
  TempDir out;
  AnswerSaveDialog(out / "cut.bin");
  QtButton(f.Button2)->click();
  EXPECT_TRUE(FileBytes(out / "cut.bin") == options.stream.substr(0, 25000));
  EXPECT_EQ(Status(f), "Download interrupted.");

  ports.Remove(3);
  ports.Add(3);  // the cable is back
  QtButton(f.Button1)->click();
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
  EXPECT_TRUE(Shown(f.Button2));
}

TEST_F(Faults, AFloodWhileIdleNeverOverrunsTheBufferNorStacksBoxes) {
  sim::InstrumentOptions flood;
  flood.flood_bytes = 2 * 1024 * 1024;
  auto& device = ports.Add(3, flood);
  TForm1& f = Start();
  int checks = 0;
  bool ok = true;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    ++checks;
    ok = ok && f.ComBufPointer < kComBufSize && std::memchr(f.ComBuf, 0, kComBufSize) != nullptr;
  });
  watch.start(7);
  RunFor(3000);
  EXPECT_TRUE(ok);
  EXPECT_GT(checks, 100) << "the window kept running";
  EXPECT_GT(device.BytesSent(), 100000u);
  EXPECT_EQ(boxes.max_visible(), 1);
  for (const std::string& text : boxes.texts()) EXPECT_EQ(text, "ERROR, ComBufPointer is out of bounds...");
}

TEST_F(Faults, ASecondReaderNeitherOpensNorDisturbsThePortTheFirstHolds) {
  auto& instrument = ports.Add(3);
  pid_t first = StartReader(ports.dir().path());
  ASSERT_TRUE(RunUntil([&] { return instrument.Commands().size() >= 3; }, 10000));
  pid_t second = StartReader(ports.dir().path());
  RunFor(2500);  // the second one's whole scan
  int status = 0;
  EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "the second reader is still running";
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}))
      << "nothing was written by the second reader";
  Stop(second);
  Stop(first);
}

TEST_F(Faults, TheSignalsThatEndTheProgramReleaseThePortForTheNextUser) {
  if (!UnprivilegedOpenIsPossible()) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SimulatedPorts ports;
    auto& instrument = ports.Add(3);
    pid_t reader = StartReader(ports.dir().path());
    ASSERT_TRUE(RunUntil([&] { return instrument.Commands().size() >= 3; }, 10000));
    EXPECT_EQ(OpensUnprivileged(instrument.Path()), 1) << "held while the reader runs";
    kill(reader, signal);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_EQ(OpensUnprivileged(instrument.Path()), 0) << "still refused after signal " << signal;
  }
}
