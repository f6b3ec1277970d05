// What the job tests share: the instruments' options, how the window stands
// after a job, and the fixture with its ports, link and recording window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/connect.h"
#include "tests/support/ports.h"
#include "tests/support/recording_window.h"

namespace testing_support {

inline const char* const kCountLabel = "Memory positions available in instrument:";
inline const char* const kFirmware = "You need to upgrade the firmware in your instrument.";
inline const char* const kCountStillArriving =
    "The memory count was still arriving when the time allowed for it ran out.\r\n"
    "Click Connect instrument to ask again.";

inline sim::InstrumentOptions WithCount(int count) {
  sim::InstrumentOptions options;
  options.memory_count = count;
  return options;
}

using sim::Streaming;

// How the window stands after a job.
struct Shows {
  std::string label3, label1, label2;
  bool connect, save_and_clear;
};

inline const Shows kNotFound{"Instrument not found.", "", "", true, false};
// Found, but its count could not be read whole: nothing of it shown, Connect
// offered again.
inline const Shows kCountUnread{"Instrument found.", "", "", true, false};

inline void ExpectShows(const RecordingWindow& w, const Shows& want) {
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
    EXPECT_EQ(link.OpenComPort(ports.PathOf(3).c_str()), 0);
    window.timer1 = true;
    window.RunConnect();
    EXPECT_EQ(device.Commands(), std::vector<std::string>{"MN"});
    return device;
  }

  SimulatedPorts ports;
  SerialLink link;
  RecordingWindow window{link};
};

}  // namespace testing_support
