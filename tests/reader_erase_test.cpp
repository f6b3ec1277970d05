// "Clear instrument memory" over simulated instruments.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>

#include "tests/support/reader.h"
#include "vcl/qt_widgets.h"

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

namespace {

QWidget* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// What a key held down sends after its first press: presses marked as
// repeats.
void RepeatedEnter(QWidget* to) {
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
  QApplication::sendEvent(to, &repeat);
}

}  // namespace

// An Enter held down answers nothing it did not start in: the repeats of
// the Enter on Clear do not answer the question, and those of the Enter
// that answered it do not click Exit, which has the focus once the erase
// has hidden the rest.
TEST_F(Erase, AHeldEnterEndsWhereItWentDownAndNeverReachesExit) {
  TForm1& f = Connected();
  f.Show();
  QApplication::setActiveWindow(vcl::QtWindow(&f));
  QtButton(f.Button4)->setFocus();
  bool still_open_after_repeats = false;
  Later repeats(300, [&] {
    QWidget* box = OpenBox();
    if (box == nullptr || box->focusWidget() == nullptr) return;
    for (int i = 0; i < 5 && OpenBox() != nullptr; ++i) RepeatedEnter(box->focusWidget());
    still_open_after_repeats = OpenBox() != nullptr;
    // Pressed again in the box: Yes.
    if (still_open_after_repeats) QTest::keyPress(box->focusWidget(), Qt::Key_Return);
  });
  QTest::keyPress(QtButton(f.Button4), Qt::Key_Return);
  EXPECT_TRUE(still_open_after_repeats) << "the question was answered by the Enter held on Clear";
  ASSERT_EQ(device->MemoryCount(), 0) << "Yes erased the memory";
  QApplication::setActiveWindow(vcl::QtWindow(&f));  // back to it, as the box goes
  ASSERT_EQ(QApplication::focusWidget(), QtButton(f.Button3)) << "only Exit left";
  for (int i = 0; i < 5 && !Application->Terminated(); ++i) RepeatedEnter(QtButton(f.Button3));
  RunFor(200);
  EXPECT_FALSE(Application->Terminated()) << "the held Enter reached Exit";
  QTest::keyRelease(QtButton(f.Button3), Qt::Key_Return);
}
