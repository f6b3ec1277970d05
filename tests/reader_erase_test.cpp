// "Clear instrument memory" over simulated instruments.
#include <gtest/gtest.h>

#include "tests/support/reader.h"

using namespace testing_support;

namespace {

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

TEST_F(Erase, ALateCountAfterAnEraseAnswerWithoutNumberEndsTheProgramWithStatus1) {
  sim::InstrumentOptions options;
  options.count_delay_after_erase_ms = 1000;
  EXPECT_EXIT(
      {
        BoxAnswerer boxes(QMessageBox::Yes);
        TForm1& f = Connected(options);
        QtButton(f.Button4)->click();
        std::exit(Ended());
      },
      ::testing::ExitedWithCode(1), "You need to upgrade the firmware");
}
