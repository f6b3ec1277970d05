// Running the window system's loop from a test, and reaching a component's
// Qt widget.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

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

}  // namespace testing_support
