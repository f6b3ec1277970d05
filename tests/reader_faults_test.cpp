// Faults end to end: pulled cables, floods, a second reader, bad places to
// save. Nothing received is lost, nothing cut is called done, and the reader
// keeps working.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/end_signals.h"
#include "tests/support/child.h"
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
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(Q7READER_PATH), nullptr};
  // Tied to the test: a failed assertion leaves no reader running.
  return SpawnTiedToTest(Q7READER_PATH, argv, envp.data());
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

TEST_F(Faults, AnUnplugDuringTheProbeOrIdentificationMovesTheScanOn) {
  for (const char* command : {"\r", "I"}) {
    SimulatedPorts case_ports;
    sim::InstrumentOptions cut;
    cut.unplug_on = command;
    case_ports.Add(3, cut);
    auto& instrument = case_ports.Add(4);
    TForm1 f(Application);
    f.Load();
    EXPECT_EQ(Text(f.Label3), "Instrument found.") << int(command[0]);
    EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
  }
  EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(Faults, AnUnplugMidDownloadKeepsTheBytesAndConnectWorksOnceTheDeviceIsBack) {
  sim::InstrumentOptions options = sim::Streaming(sim::BinaryOfSize(60000));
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
  flood.flood_bytes = std::size_t{2} * 1024 * 1024;
  auto& device = ports.Add(3, flood);
  TForm1& f = Start();
  int checks = 0;
  bool ok = true;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    ++checks;
    ok = ok && f.Link.ReplyLength() < kComBufSize && std::memchr(f.Link.Reply(), 0, kComBufSize) != nullptr;
  });
  watch.start(7);
  RunFor(3000);
  // A loaded machine runs the timer less often: on until enough was seen.
  RunUntil([&] { return checks > 100 && device.BytesSent() > 100000u; }, 60000);
  EXPECT_TRUE(ok);
  EXPECT_GT(checks, 100) << "the window kept running";
  EXPECT_GT(device.BytesSent(), 100000u);
  EXPECT_EQ(boxes.max_visible(), 1);
  for (const std::string& text : boxes.texts()) EXPECT_EQ(text, "ERROR, ComBufPointer is out of bounds...");
}

TEST_F(Faults, ASecondReaderNeitherOpensNorDisturbsThePortTheFirstHolds) {
  auto& instrument = ports.Add(3);
  pid_t first = StartReader(ports.dir().path());
  ASSERT_TRUE(RunUntil([&] { return instrument.Commands().size() >= 3; }, 60000));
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
    SimulatedPorts case_ports;
    auto& instrument = case_ports.Add(3);
    pid_t reader = StartReader(case_ports.dir().path());
    ASSERT_TRUE(RunUntil([&] { return instrument.Commands().size() >= 3; }, 60000));
    EXPECT_EQ(OpensUnprivileged(instrument.Path()), 1) << "held while the reader runs";
    kill(reader, signal);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal << " did not end it as Exit does";
    EXPECT_EQ(OpensUnprivileged(instrument.Path()), 0) << "still refused after signal " << signal;
  }
}

namespace {

// A death test's child runs the test anew in a process of its own; these
// ends are watched from the parent, so the instrument (and the file) belong
// to the parent, and the child finds them through the environment.
constexpr const char* kSharedPorts = "Q7_TEST_SHARED_PORTS";
constexpr const char* kSaveAs = "Q7_TEST_SAVE_AS";

// The child runs the test's statements again up to its death test: what only
// the parent may do is skipped there.
bool InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// The parent's instrument for one death test: its folder is handed to the
// child in the environment.
class SharedInstrument {
 public:
  explicit SharedInstrument(sim::DeviceOptions options) {
    if (InDeathTestChild()) return;
    ports_ = std::make_unique<SimulatedPorts>();
    device_ = &ports_->Add(3, std::move(options));
    setenv(kSharedPorts, ports_->dir().path().c_str(), 1);
  }
  ~SharedInstrument() {
    if (!InDeathTestChild()) unsetenv(kSharedPorts);
  }
  sim::PtyDevice* device() const { return device_; }
  // In the child: the reader looks for ports where the parent's are.
  static void UseInChild() {
    if (const char* dir = getenv(kSharedPorts)) setenv("Q7READER_PORT_DIR", dir, 1);
  }

 private:
  std::unique_ptr<SimulatedPorts> ports_;
  sim::PtyDevice* device_ = nullptr;
};

struct EndCase {
  const char* name;
  int exit_status;
  std::function<void(TForm1&)> end;  // runs in the child, once connected
};

}  // namespace

TEST_F(Faults, EveryWayOutReleasesThePortForTheNextUser) {
  if (!UnprivilegedOpenIsPossible()) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  EndCase cases[] = {
      {"the window's close", 0, [](TForm1& f) { f.Close(); }},
      {"Exit", 0, [](TForm1& f) { QtButton(f.Button3)->click(); }},
      {"a count reply without a number", 1, [](TForm1&) {}},  // its firmware exit comes in Load
  };
  for (const EndCase& c : cases) {
    sim::DeviceOptions options = SimulatedPorts::Fast();
    if (c.exit_status == 1) options.instrument.count_style = sim::CountStyle::kLetterFirst;
    SharedInstrument shared(options);
    EXPECT_EXIT(
        {
          SharedInstrument::UseInChild();
          auto f = std::make_unique<TForm1>(Application);
          f->Load();  // for the letter reply this is already the firmware exit
          if (!Application->Terminated()) c.end(*f);
          std::exit(EndOfProgram(&f));
        },
        ::testing::ExitedWithCode(c.exit_status), "")
        << c.name;
    if (shared.device()) {
      EXPECT_EQ(shared.device()->Commands().size(), 3u) << c.name << ": the reader did not use the parent's port";
      EXPECT_EQ(OpensUnprivileged(shared.device()->Path()), 0) << "still held after " << c.name;
    }
  }
}

namespace {

// How a running download is asked to end, 2.5 s into a stream that would
// last a minute.
struct DownloadEnd {
  const char* name;
  int signal;   // 0: the window's close; -1: a click on Exit
  int repeats;  // signals sent
  int gap_ms;   // between them
};

// In a death test's child: the program as its entry starts it, on the
// parent's instrument, the save dialog answered with the file the parent
// named.
void StartInTheChildAsTheEntryDoes() {
  SharedInstrument::UseInChild();
  InstallEndSignals();              // as the program's entry does
  Application->CreateForm(&Form1);  // the main form, as the program has it
  const char* save_as = getenv(kSaveAs);
  AnswerSaveDialog(save_as != nullptr ? save_as : "");
}

// Sends `signal` to this process `repeats` times, the first after `after_ms`
// and the others `gap_ms` apart, from outside the loop, as another process
// sends them.
void SignalLater(int signal, int after_ms, int repeats = 1, int gap_ms = 0) {
  std::thread([=] {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    for (int i = 0; i < repeats; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
      kill(getpid(), signal);
    }
  }).detach();
}

// In the child, just after an end request was answered: the download's
// file must be closed by then, with the bytes that came in it, since
// Windows may end the process as soon as the end of its session has been
// answered. Ends the child with status 3 otherwise.
void ExpectTheFileFinished() {
  const char* path = getenv(kSaveAs);
  if (path == nullptr) std::_Exit(4);
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(path, error);
  bool open = false;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
    open |= std::filesystem::read_symlink(fd.path(), error) == file;
  if (!open && std::filesystem::file_size(file, error) > 1000) return;
  std::fprintf(stderr, "the file was %s when the end request was answered\n", open ? "still open" : "empty");
  std::_Exit(3);
}

// Each end above, 2.5 s into a download: every byte received kept, the end
// as Exit's; with `check_release` (root only) the port free for the next
// user after each.
void EndEachDownload(bool check_release) {
  sim::DeviceOptions paced;  // the line rate: 100 000 bytes take a minute
  paced.instrument = sim::Streaming(sim::CsvOfSize(100000));
  const DownloadEnd ends[] = {
      {"SIGTERM", SIGTERM, 1, 0},
      {"SIGINT", SIGINT, 1, 0},
      {"SIGHUP", SIGHUP, 1, 0},
      // A desktop's shutdown may send it twice; the second must not kill.
      {"two SIGTERMs 20 ms apart", SIGTERM, 2, 20},
      // Back to back, the second always comes while the first waits.
      {"two SIGTERMs at once", SIGTERM, 2, 0},
      // A window-manager close: the download does not end by itself.
      {"the window's close", 0, 1, 0},
      // Exit, clicked while the download runs: not held back until it ends.
      {"Exit", -1, 1, 0},
  };
  // Whether the port was free for the next user after each end; looked at
  // only where the test can open as another user.
  std::vector<std::pair<std::string, int>> released;
  for (const DownloadEnd& end : ends) {
    SharedInstrument shared(paced);
    TempDir out;
    if (!InDeathTestChild()) setenv(kSaveAs, (out / "cut.csv").c_str(), 1);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          StartInTheChildAsTheEntryDoes();
          std::optional<Later> closer;
          if (end.signal == 0) {
            closer.emplace(2500, [] {
              Form1->Close();
              ExpectTheFileFinished();
            });
          } else if (end.signal < 0) {
            closer.emplace(2500, [] {
              QtButton(Form1->Button3)->click();
              ExpectTheFileFinished();
            });
          } else {
            SignalLater(end.signal, 2500, end.repeats, end.gap_ms);
          }
          QtButton(Form1->Button2)->click();
          std::exit(EndOfProgram());
        },
        ::testing::ExitedWithCode(0), "")
        << end.name;
    if (InDeathTestChild()) continue;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The scan and 2.5 s of download, then at most a wake: well below the
    // minute the stream would take, however loaded the machine.
    EXPECT_LT(took, 40.0) << end.name << ": the end was held until the stream fell silent";
    unsetenv(kSaveAs);
    std::string saved = FileBytes(out / "cut.csv");
    EXPECT_GT(saved.size(), 1000u) << end.name << ": the bytes received were lost";
    EXPECT_TRUE(saved == paced.instrument.stream.substr(0, saved.size())) << end.name;
    EXPECT_GE(saved.size(), shared.device()->BytesSent() > 2000 ? shared.device()->BytesSent() - 2000 : 0)
        << end.name << ": more than the last second is missing";
    if (check_release) released.emplace_back(end.name, OpensUnprivileged(shared.device()->Path()));
  }
  for (const auto& [name, refused] : released) EXPECT_EQ(refused, 0) << name << ": the port is still held";
}

}  // namespace

TEST_F(Faults, AnEndDuringADownloadKeepsEveryByteReceivedAndEndsAsExit) { EndEachDownload(false); }

TEST_F(Faults, AnEndDuringADownloadKeepsEveryByteReceivedEndsAsExitAndReleasesThePort) {
  if (!UnprivilegedOpenIsPossible())
    GTEST_SKIP() << "needs root to drop to an unprivileged user (the case without the port's release runs as any user)";
  EndEachDownload(true);
}

// The box that says the cable was pulled waits for its OK; an end signal
// or the window's close meanwhile still ends the program as Exit does, as
// during the Yes/No question. No box answerer here: the box stays open.
TEST(FaultsWithABoxOpen, AnEndWhileTheDisconnectedBoxWaitsEndsTheProgramWithStatus0) {
  sim::DeviceOptions cut = SimulatedPorts::Fast();
  cut.instrument = sim::Streaming(sim::BinaryOfSize(60000));
  cut.instrument.unplug_after = 25000;
  for (int signal : {SIGTERM, 0}) {
    SharedInstrument shared(cut);
    TempDir out;
    if (!InDeathTestChild()) setenv(kSaveAs, (out / "cut.bin").c_str(), 1);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          StartInTheChildAsTheEntryDoes();
          // Once the box is open (said for the parent to see), the end comes:
          // looked for until then, however long a loaded machine takes.
          QTimer look;
          QObject::connect(&look, &QTimer::timeout, [&look, signal] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
              auto* box = qobject_cast<QMessageBox*>(w);
              if (box == nullptr || !box->isVisible()) continue;
              std::fprintf(stderr, "box open: %s\n", box->text().toStdString().c_str());
              look.stop();
              if (signal == 0)
                Form1->Close();
              else
                SignalLater(signal, 0);
              return;
            }
          });
          look.start(100);
          QtButton(Form1->Button2)->click();
          std::exit(EndOfProgram());
        },
        ::testing::ExitedWithCode(0), "box open: The instrument was disconnected during the download")
        << (signal == 0 ? "the window's close" : "SIGTERM");
    if (InDeathTestChild()) continue;
    unsetenv(kSaveAs);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(took, 10.0) << "the end waited for the box";
    EXPECT_TRUE(FileBytes(out / "cut.bin") == cut.instrument.stream.substr(0, 25000)) << "the bytes received were lost";
  }
}

TEST_F(Faults, CtrlCTwiceDuringTheScanReleasesEveryPortItTouched) {
  if (!UnprivilegedOpenIsPossible()) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  for (int gap_ms : {0, 50}) {
    SimulatedPorts case_ports;
    for (int n = 1; n <= 3; ++n) case_ports.Silent(n);
    auto& instrument = case_ports.Add(4);
    pid_t reader = StartReader(case_ports.dir().path());
    // The second silent port is being probed: open and marked exclusive.
    ASSERT_TRUE(RunUntil([&] { return !case_ports.At(2).Commands().empty(); }, 60000));
    kill(reader, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    kill(reader, SIGINT);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gap " << gap_ms << ": status " << status;
    for (int n = 1; n <= 3; ++n)
      EXPECT_EQ(OpensUnprivileged(case_ports.At(n).Path()), 0) << "gap " << gap_ms << ": COM" << n << " still refused";
    EXPECT_EQ(OpensUnprivileged(instrument.Path()), 0) << "gap " << gap_ms;
  }
}

// Who holds the port: a second reader (with this program's own locks), or
// a program that opened it with no lock at all, as cat, screen and minicom do.
enum class Holder { kAnotherReader, kCatWithoutLocks };

class HeldPort : public Faults, public ::testing::WithParamInterface<Holder> {};

bool ProcessHasOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  std::filesystem::path device = std::filesystem::canonical(path, error);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (std::filesystem::read_symlink(fd.path(), error) == device) return true;
  return false;
}

TEST_P(HeldPort, TheScanNamesItSendsItNothingAndFindsItOnceLetGo) {
  auto& instrument = ports.Add(3);
  std::unique_ptr<SerialLink> other_reader;
  std::unique_ptr<Child> cat;
  if (GetParam() == Holder::kAnotherReader) {
    other_reader = std::make_unique<SerialLink>();
    ASSERT_EQ(other_reader->OpenComPort(ports.PathOf(3).c_str()), 0);
  } else {
    cat = std::make_unique<Child>(std::vector<std::string>{"cat", ports.PathOf(3)});
    ASSERT_TRUE(RunUntil([&] { return ProcessHasOpen(cat->pid(), instrument.Path()); }, 60000));
  }
  TForm1& f = Start();
  EXPECT_EQ(Text(f.Label3), "Instrument not found.");
  EXPECT_EQ(Status(f), "COM3 is in use by another program.")
      << "kept after the start-up's own clear of the status line";
  RunFor(3500);
  EXPECT_EQ(Status(f), "COM3 is in use by another program.") << "no timer clears it";
  EXPECT_EQ(instrument.Received(), "") << "not even the probe's CR goes to a held port";
  EXPECT_TRUE(boxes.seen().empty());
  other_reader.reset();
  cat.reset();
  QtButton(f.Button1)->click();
  EXPECT_EQ(Text(f.Label3), "Instrument found.") << "Connect finds it once the other program lets go";
}

INSTANTIATE_TEST_SUITE_P(Faults, HeldPort, ::testing::Values(Holder::kAnotherReader, Holder::kCatWithoutLocks),
                         [](const auto& held) {
                           return held.param == Holder::kAnotherReader ? "ByAnotherReader" : "ByCatWithoutLocks";
                         });

TEST_F(Faults, ALargeFileAmongThePortsGivesItsBoxAndTheScanGoesOn) {
  // The receive poll runs while the box waits: it must not take the file's
  // size for bytes waiting at a serial line.
  ports.Silent(1);  // its probe starts the receive poll
  std::ofstream(ports.dir() / "big.bin") << std::string(20000, 'x');
  ASSERT_EQ(symlink((ports.dir() / "big.bin").c_str(), ports.PathOf(2).c_str()), 0);
  ports.Add(3);
  TForm1& f = Start();
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"ERROR, Can't get commport state."});
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
}
