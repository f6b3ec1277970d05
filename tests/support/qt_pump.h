// Running the window system's loop from a test, and reaching a component's
// Qt widget.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "vcl/qt_widgets.h"
#include "vcl/vcl.h"

namespace testing_support {

inline QPushButton* QtButton(TButton* button) { return static_cast<QPushButton*>(vcl::QtWidget(button)); }

// Keeps the message loop running until `done` or the time is over.
template <class Done>
bool RunUntil(Done done, int limit_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

// Runs `then` once, `ms` after it is made, from the loop that runs then
// (a box's, a dialog's, a job's pumps): what a person does meanwhile. Lives
// on the test's stack, so nothing of it outlives the test.
class Later {
 public:
  template <class Then>
  Later(int ms, Then then) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, std::move(then));
    timer_.start(ms);
  }

 private:
  QTimer timer_;
};

}  // namespace testing_support
