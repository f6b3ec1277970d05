// The watch for ports that appear, over real folders: which new entries are
// ports, by the machine's numbering, and that waiting costs nothing.
#include "serial/port_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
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
  TempDir devices;
  std::string node = devices / "ttyUSB0";
  std::ofstream(node).put('x');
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
}
