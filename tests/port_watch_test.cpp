// The watch for ports that appear, over real folders: which new entries are
// ports, by the machine's numbering, and that waiting costs nothing.
#include "serial/port_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/port_numbers.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// What the watch tells once its descriptor has said something, or after a
// second of nothing.
std::vector<int> Arrivals(serial::PortWatch& watch) {
  pollfd ready{watch.Descriptor(), POLLIN, 0};
  if (poll(&ready, 1, 1000) <= 0) return {};
  poll(nullptr, 0, 50);  // the rest of a burst (a link and its rename)
  return watch.TakeArrived();
}

bool Readable(const serial::PortWatch& watch) {
  pollfd ready{watch.Descriptor(), POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

void Link(const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0) << path; }

class PortWatchTest : public ::testing::Test {
 protected:
  ~PortWatchTest() override {
    unsetenv("Q7READER_PORT_DIR");
    std::string ignored;
    serial::PortNumbers::Choose("", &ignored);
  }
  TempDir dir;
};

}  // namespace

TEST_F(PortWatchTest, InThePortFolderANewComNIsPortNAndNothingElseIsAPort) {
  setenv("Q7READER_PORT_DIR", dir.path().c_str(), 1);
  Link(dir / "com2");
  serial::PortWatch watch;
  ASSERT_GE(watch.Descriptor(), 0);
  EXPECT_FALSE(Readable(watch)) << "what was there before wakes nothing";
  struct Case {
    const char* made;
    std::vector<int> told;
  };
  const Case cases[] = {{"com7", {7}}, {"com255", {255}}, {"com256", {}}, {"com07", {}}, {"notes", {}}, {"COM9", {}}};
  for (const Case& c : cases) {
    Link(dir / c.made);
    EXPECT_EQ(Arrivals(watch), c.told) << c.made;
  }
  // A link put in place by a rename (ln -sf) is as new.
  Link(dir / ".com12.tmp");
  ASSERT_EQ(std::rename((dir / ".com12.tmp").c_str(), (dir / "com12").c_str()), 0);
  EXPECT_EQ(Arrivals(watch), std::vector<int>{12});
  std::filesystem::remove(dir / "com7");
  EXPECT_EQ(Arrivals(watch), std::vector<int>{}) << "a port that goes is no arrival";
  EXPECT_FALSE(Readable(watch)) << "nothing left to wake the loop";
}

// Only a device can be a port that appeared: what else turns up under a
// port's name is left for Connect, which says what it is (no box pops up
// for it, in front of an instrument plugged in a moment later).
TEST_F(PortWatchTest, AnEntryThatIsNoDeviceIsNoPortThatAppeared) {
  setenv("Q7READER_PORT_DIR", dir.path().c_str(), 1);
  std::ofstream(dir / "notes.txt") << "not a line";
  std::filesystem::create_directory(dir / "folder");
  serial::PortWatch watch;
  struct Case {
    const char* name;
    std::string target;  // empty: a regular file of that name
  };
  const Case cases[] = {{"com3", dir / "notes.txt"}, {"com4", dir / "folder"}, {"com5", dir / "missing"}, {"com6", ""}};
  for (const Case& c : cases) {
    if (c.target.empty())
      std::ofstream(dir / c.name) << "x";
    else
      ASSERT_EQ(symlink(c.target.c_str(), (dir / c.name).c_str()), 0);
    EXPECT_EQ(Arrivals(watch), std::vector<int>{}) << c.name << " -> " << c.target;
  }
  Link(dir / "com7");
  EXPECT_EQ(Arrivals(watch), std::vector<int>{7}) << "a device still is";
}

TEST_F(PortWatchTest, InTheDeviceFolderASerialNodeIsNumberedAsTheScanNumbersIt) {
  Link(dir / "ttyS0");
  Link(dir / "ttyUSB0");
  serial::PortWatch watch(dir.path());
  struct Case {
    const char* made;
    std::vector<int> told;
  };
  // The numbering: ttyS*, then ttyUSB*, then ttyACM*, each in numeric order.
  const Case cases[] = {{"ttyACM0", {3}}, {"ttyUSB1", {3}}, {"ttyS1", {2}},
                        {"sda1", {}},     {"ttyUSBx", {}},  {"tty5", {}}};
  for (const Case& c : cases) {
    Link(dir / c.made);
    EXPECT_EQ(Arrivals(watch), c.told) << c.made;
  }
}

TEST_F(PortWatchTest, WithAChosenPortOnlyThatOneIsTold) {
  setenv("Q7READER_PORT_DIR", dir.path().c_str(), 1);
  std::string error;
  ASSERT_TRUE(serial::PortNumbers::Choose("COM4", &error)) << error;
  serial::PortWatch watch;
  Link(dir / "com3");
  EXPECT_EQ(Arrivals(watch), std::vector<int>{});
  Link(dir / "com4");
  EXPECT_EQ(Arrivals(watch), std::vector<int>{4});
  watch.Told("COM3");
  watch.Told("COM4");
  EXPECT_EQ(watch.TakeArrived(), std::vector<int>{4}) << "the window system's word too";
}

TEST_F(PortWatchTest, TheWindowSystemsWordIsTakenByTheCOMNameAlone) {
  setenv("Q7READER_PORT_DIR", dir.path().c_str(), 1);
  serial::PortWatch watch;
  for (const char* name : {"COM7", "com8", "LPT1", "COM0", "COM256", "", "COM7"}) watch.Told(name);
  EXPECT_EQ(watch.TakeArrived(), (std::vector<int>{7, 8}));
  EXPECT_EQ(watch.TakeArrived(), std::vector<int>{});
}

// A node udev has not given its group yet: attribute changes of the node
// (not of the link to it) tell the port again, within the grace after it
// appeared, and only once asked for.
TEST_F(PortWatchTest, ARetryIsToldWhenTheNodesAttributesChange) {
  setenv("Q7READER_PORT_DIR", dir.path().c_str(), 1);
  // A device node of the test's own, whose mode it may change: a pty.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string node = ptsname(master);
  serial::PortWatch watch;
  ASSERT_EQ(symlink(node.c_str(), (dir / "com3").c_str()), 0);
  ASSERT_EQ(Arrivals(watch), std::vector<int>{3});
  chmod(node.c_str(), 0600);
  EXPECT_EQ(Arrivals(watch), std::vector<int>{}) << "no retry asked for: attributes are not watched";
  watch.RetryWhenAttributesChange(3);
  chmod(node.c_str(), 0660);
  EXPECT_EQ(Arrivals(watch), std::vector<int>{3});
  chmod(node.c_str(), 0666);
  EXPECT_EQ(Arrivals(watch), std::vector<int>{}) << "told once per retry";
  close(master);
}

// Out of inotify's instances (limits a user namespace of its own may set to
// nothing, as a crowded machine reaches them): the watch says why it could
// not start, so that the program can tell its user that only Connect finds
// a port then.
TEST(PortWatch, AWatchThatCannotStartSaysWhy) {
  {
    serial::PortWatch watch;
    EXPECT_EQ(watch.Trouble(), "") << "here it starts";
  }
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    std::string said = "skip: no user namespace of its own here";
    if (unshare(CLONE_NEWUSER) == 0) {
      std::ofstream limit("/proc/sys/user/max_inotify_instances");
      limit << "0";
      limit.close();
      said = limit ? serial::PortWatch().Trouble() : "skip: its inotify limits cannot be set here";
    }
    if (write(pipe_ends[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_ends[1]);
  char buffer[256];
  ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::string said(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said.substr(6);
  EXPECT_FALSE(said.empty()) << "a watch that never starts says nothing";
}
