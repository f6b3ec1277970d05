// "Clear instrument memory" over simulated instruments.
#include <gtest/gtest.h>

#include "tests/support/reader.h"

using namespace testing_support;

namespace {

constexpr const char* kQuestion =
    "This will delete all saved measurements in your instrument.\nDo you want to continue ?";

class Erase : public ::testing::Test, public ReaderFixture {
 protected:
  TForm1& Connected(sim::InstrumentOptions options = {}) {
    device = &ports.Add(3, std::move(options));
    TForm1& f = Start();
    EXPECT_TRUE(Shown(f.Button4));
    return f;
  }
  sim::PtyDevice* device = nullptr;
};

}  // namespace

TEST_F(Erase, AnsweringNoSendsNothingAndChangesNothing) {
  BoxAnswerer boxes(QMessageBox::No);
  TForm1& f = Connected();
  QtButton(f.Button4)->click();
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].text, kQuestion);
  EXPECT_EQ(boxes.seen()[0].caption, "");
  EXPECT_TRUE(boxes.seen()[0].yes_no);
  EXPECT_TRUE(boxes.seen()[0].main_window_enabled);
  EXPECT_EQ(device->Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
  EXPECT_EQ(Text(f.Label1), "25\r\n>");
  EXPECT_TRUE(Shown(f.Button2));
  EXPECT_TRUE(Shown(f.Button4));
}

TEST_F(Erase, YesErasesAndShowsTheNewCountWithSaveAndClearHidden) {
  BoxAnswerer boxes(QMessageBox::Yes);
  TForm1& f = Connected();
  QtButton(f.Button4)->click();
  EXPECT_EQ(device->Commands(), (std::vector<std::string>{"\r", "I", "MN", "ME", "MN"}));
  auto log = device->Log();
  EXPECT_GE(log[4].seconds - log[3].seconds, 0.39) << "the instrument gets 400 ms";
  EXPECT_EQ(device->MemoryCount(), 0);
  EXPECT_EQ(MemoryPositions, 0);
  EXPECT_EQ(Text(f.Label1), "0\r\n>");
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
  EXPECT_FALSE(Shown(f.Button2));
  EXPECT_FALSE(Shown(f.Button4));
  EXPECT_FALSE(Shown(f.Button1));
}

TEST_F(Erase, ALateCountIsReadFromWhatTheEraseAnswerLeftInTheReceiveBuffer) {
  BoxAnswerer boxes(QMessageBox::Yes);
  sim::InstrumentOptions options;
  options.erase_reply = "0 erased\r\n>";
  options.count_delay_after_erase_ms = 1000;
  TForm1& f = Connected(options);
  QtButton(f.Button4)->click();
  EXPECT_EQ(Text(f.Label1), "0 erased\r\n>");
  EXPECT_FALSE(Shown(f.Button2));
}

TEST_F(Erase, ALateCountAfterAnEraseAnswerWithoutNumberEndsTheProgramWithStatus1) {
  sim::InstrumentOptions options;
  options.count_delay_after_erase_ms = 1000;
  EXPECT_EXIT(
      {
        BoxAnswerer boxes(QMessageBox::Yes);
        TForm1& f = Connected(options);
        QtButton(f.Button4)->click();
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "You need to upgrade the firmware");
}

TEST_F(Erase, ADeviceThatVanishedJustBeforeTheEraseEndsInTheNotFoundState) {
  BoxAnswerer boxes(QMessageBox::Yes);
  TForm1& f = Connected();
  device->Unplug();
  f.Button4->Click();  // before the receive poll has noticed
  EXPECT_EQ(f.ComHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Text(f.Label3), "Instrument not found.");
  EXPECT_TRUE(Shown(f.Button1));
  EXPECT_FALSE(Shown(f.Button4));
  for (const std::string& text : boxes.texts()) EXPECT_EQ(text.find("firmware"), std::string::npos);
}
