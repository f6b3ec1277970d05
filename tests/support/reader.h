// The reader's main window, created as the program creates it, over
// simulated ports.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "tests/support/boxes.h"
#include "tests/support/ports.h"
#include "tests/support/qt_pump.h"

namespace testing_support {

inline std::string Text(TLabel* label) { return label->Caption; }
inline std::string Status(TForm1& form) { return form.StatusBar1->SimpleText; }
inline bool Shown(TButton* button) { return button->Visible; }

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
