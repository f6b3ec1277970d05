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

// The status the program's entry would end with from here: the loop's, once
// something asked for the end (3 when nothing did), after `form` and the
// application's forms are gone with their ports and files. For the end of a
// death test's child.
inline int EndOfProgram(std::unique_ptr<TForm1>* form = nullptr) {
  int status = Application->Terminated() ? Application->Run() : 3;
  if (form != nullptr) form->reset();
  Application->DestroyForms();
  Form1 = nullptr;
  return status;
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
  int Ended() { return EndOfProgram(&form); }
};

}  // namespace testing_support
