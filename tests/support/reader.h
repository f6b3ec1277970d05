// The reader's main window, created as the program creates it, over
// simulated ports.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "tests/support/boxes.h"
#include "tests/support/ports.h"

namespace testing_support {

inline std::string Text(TLabel* label) { return label->Caption; }
inline std::string Status(TForm1& form) { return form.StatusBar1->SimpleText; }
inline bool Shown(TButton* button) { return button->Visible; }
inline QPushButton* QtButton(TButton* button) { return static_cast<QPushButton*>(button->Widget()); }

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

class ReaderFixture {
 public:
  SimulatedPorts ports;
  std::unique_ptr<TForm1> form;

  // Creates the window, which runs the start-up sequence.
  TForm1& Start() {
    form = std::make_unique<TForm1>(Application);
    form->Load();
    return *form;
  }
};

}  // namespace testing_support
