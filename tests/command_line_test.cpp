// The command line of both programs: help, version and wrong options answer
// at once and touch no port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

using namespace testing_support;

namespace {

// Ports (three, unless told) whose far ends the test holds.
class WatchedPorts {
 public:
  explicit WatchedPorts(std::vector<int> coms = {1, 2, 3}) : coms_(std::move(coms)) {
    for (int com : coms_) {
      ptys_[com] = std::make_unique<Pty>();
      EXPECT_EQ(symlink(ptys_[com]->slave().c_str(), (dir_ / ("com" + std::to_string(com))).c_str()), 0);
    }
  }
  const std::string& dir() const { return dir_.path(); }
  const std::vector<int>& coms() const { return coms_; }
  // Every byte any program wrote to the ports so far.
  std::string Written() const {
    std::string bytes;
    for (int com : coms_) bytes += WrittenTo(com);
    return bytes;
  }
  std::string WrittenTo(int com) const {
    std::string bytes;
    const Pty& pty = *ptys_.at(com);
    pollfd p{pty.master(), POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(pty.master(), buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  const std::string& DeviceOf(int com) const { return ptys_.at(com)->slave(); }

 private:
  TempDir dir_;
  std::vector<int> coms_;
  std::map<int, std::unique_ptr<Pty>> ptys_;
};

struct Case {
  std::string program;
  std::vector<std::string> args;
  int status;
  std::string output_begins;  // on stdout
};

}  // namespace

TEST(CommandLine, HelpVersionAndWrongOptionsAnswerAndTouchNoPort) {
  const std::string reader = Q7READER_PATH, sim = Q7SIM_PATH;
  Case cases[] = {
      {reader, {"--help"}, 0, "usage: q7reader"},
      {reader, {"-h"}, 0, "usage: q7reader"},
      {reader, {"--version"}, 0, "q7reader 1.0\n"},
      {reader, {"--no-such-option"}, 2, ""},
      {reader, {"-platform", "offscreen", "--no-such-option"}, 2, ""},
      {reader, {"stray"}, 2, ""},
      {reader, {"--port"}, 2, ""},
      {reader, {"--port", "COM256"}, 2, ""},
      {reader, {"--port", "ttyUSB0"}, 2, ""},
      {reader, {"--list-ports"}, 0, "COM1  /dev/pts/"},
      {sim, {"--version"}, 0, "q7sim 1.0\n"},
      {sim, {"--no-such-option"}, 2, ""},
  };
  for (const Case& c : cases) {
    WatchedPorts ports;
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // No display either: the answer must not need the window system.
    Child child(argv, {"Q7READER_PORT_DIR=" + ports.dir(), "QT_QPA_PLATFORM=offscreen", "DISPLAY="});
    std::string out = child.ReadAll();
    int status = child.Wait();
    std::string what = argv.back();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << what << ": " << status;
    EXPECT_EQ(out.substr(0, c.output_begins.size()), c.output_begins) << what;
    EXPECT_EQ(ports.Written(), "") << what << " wrote to a port";
  }
}

// No display at all, or one that cannot be reached: one line that says so
// and what to do, a status of the program's own (not SIGABRT's 134), and
// nothing sent to any port.
TEST(CommandLine, WithoutADisplayTheReaderSaysSoInOneLine) {
  const std::vector<std::string> displays[] = {
      {"DISPLAY=", "WAYLAND_DISPLAY="},
      {"DISPLAY=:9999", "WAYLAND_DISPLAY="},
  };
  for (const std::vector<std::string>& display : displays) {
    WatchedPorts ports;
    std::vector<std::string> env{"Q7READER_PORT_DIR=" + ports.dir(), "QT_QPA_PLATFORM="};
    env.insert(env.end(), display.begin(), display.end());
    // The standard error is what the user reads here.
    Child child({"sh", "-c", "exec \"$0\" 2>&1", Q7READER_PATH}, env);
    std::string out = child.ReadAll();
    int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << display[0] << ": status " << status;
    EXPECT_EQ(out.rfind("q7reader: ", 0), 0u) << out;
    EXPECT_NE(out.find("display"), std::string::npos) << out;
    EXPECT_NE(out.find("desktop session"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(ports.Written(), "") << display[0];
  }
}

// The ports as the reader numbers them, each with its device and the link
// that leads to it.
TEST(CommandLine, ListPortsNamesEachPortsDevice) {
  WatchedPorts ports;
  Child child({Q7READER_PATH, "--list-ports"}, {"Q7READER_PORT_DIR=" + ports.dir(), "DISPLAY="});
  std::string out = child.ReadAll();
  EXPECT_EQ(WEXITSTATUS(child.Wait()), 0);
  std::string expected;
  for (int com = 1; com <= 3; ++com)
    expected += "COM" + std::to_string(com) + "  " + ports.DeviceOf(com) + "  (" + ports.dir() + "/com" +
                std::to_string(com) + ")\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ports.Written(), "");
}

// A chosen port is the only one probed: the others (an Arduino, a UPS)
// receive nothing, by COM number or by the device's path. COM128, which
// the scan leaves out, is probed when it is the one chosen.
TEST(CommandLine, AChosenPortIsTheOnlyOneWrittenTo) {
  enum class By { kNumber, kPath, kNumber128 };
  for (By by : {By::kNumber, By::kPath, By::kNumber128}) {
    WatchedPorts ports({1, 2, 3, 128});
    std::string chosen = by == By::kPath ? ports.DeviceOf(2) : by == By::kNumber ? "COM3" : "COM128";
    int probed = by == By::kPath ? 2 : by == By::kNumber ? 3 : 128;
    Child child({Q7READER_PATH, "--port", chosen}, {"Q7READER_PORT_DIR=" + ports.dir(), "QT_QPA_PLATFORM=offscreen"});
    std::string seen;
    for (int i = 0; i < 100 && seen.empty(); ++i) {
      usleep(50000);
      seen = ports.WrittenTo(probed);
    }
    EXPECT_EQ(seen.substr(0, 1), "\r") << chosen << ": the chosen port was not probed";
    usleep(700000);  // past the scan's two banks
    for (int com : ports.coms()) {
      if (com == probed) continue;
      EXPECT_EQ(ports.WrittenTo(com), "") << chosen << ": COM" << com << " was written to";
    }
    child.Signal(SIGTERM);
    EXPECT_EQ(WEXITSTATUS(child.Wait()), 0);
  }
}

// Started in its own folder, the reader works in the user's Documents (the
// save dialog's first folder); started anywhere a user can write, it stays.
TEST(CommandLine, StartedInItsOwnFolderTheReaderWorksInTheUsersDocuments) {
  WatchedPorts ports;
  TempDir home;
  std::filesystem::create_directories(home / "Documents");
  std::filesystem::create_directories(home / "work");
  const std::string own = std::filesystem::path(Q7READER_PATH).parent_path().string();
  struct Case {
    std::string start_in, works_in;
  } cases[] = {{own, home / "Documents"}, {home / "work", home / "work"}};
  for (const Case& c : cases) {
    Child child({"sh", "-c", "cd \"$1\" && exec \"$0\"", Q7READER_PATH, c.start_in},
                {"Q7READER_PORT_DIR=" + ports.dir(), "QT_QPA_PLATFORM=offscreen", "HOME=" + home.path(),
                 "XDG_CONFIG_HOME=" + (home / ".config")});
    std::string cwd;
    for (int i = 0; i < 100 && cwd != c.works_in; ++i) {
      usleep(30000);
      std::error_code error;
      cwd = std::filesystem::read_symlink("/proc/" + std::to_string(child.pid()) + "/cwd", error).string();
    }
    EXPECT_EQ(cwd, c.works_in) << "started in " << c.start_in;
    child.Signal(SIGTERM);
    child.Wait();
  }
}

TEST(CommandLine, TheWindowSystemsOwnOptionsStillReachIt) {
  WatchedPorts ports;
  // No platform in the environment and no display: only the option can make
  // the program start.
  Child child({Q7READER_PATH, "-platform", "offscreen"},
              {"Q7READER_PORT_DIR=" + ports.dir(), "QT_QPA_PLATFORM=", "DISPLAY="});
  std::string written;
  for (int i = 0; i < 100 && written.empty(); ++i) {
    usleep(50000);
    written = ports.Written();
  }
  EXPECT_EQ(written.substr(0, 1), "\r") << "the reader started and probed the ports";
  EXPECT_EQ(waitpid(child.pid(), nullptr, WNOHANG), 0) << "it is running";
  child.Signal(SIGTERM);
}
