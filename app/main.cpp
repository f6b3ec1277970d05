// The program's entry.
#include <string>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "app/end_signals.h"
#include "os/console_text.h"
#include "os/start_folder.h"
#include "vcl/vcl.h"

int main(int argc, char** argv) {
  // Before anything opens a port: a user asking for help must not have a
  // carriage return written to every serial line of the machine.
  std::string answer, error;
  if (int status = HandleCommandLine(argc, argv, &answer, &error); status >= 0) {
    if (!answer.empty()) os::ShowProgramText(answer.c_str(), false);
    if (!error.empty()) os::ShowProgramText(error.c_str(), true);
    return status;
  }
  int status = 1;  // what an exception shown here ends with
  try {
    Application->Initialize(argc, argv);
    InstallEndSignals();
    Application->Title = "VivedezEzuR7O";
    // The save dialog opens in the working folder first.
    os::LeaveAFolderThatIsNoPlaceForFiles();
    Application->CreateForm(&Form1);
    status = Application->Run();
  } catch (...) {
    Application->ShowCurrentException();
  }
  // The form's port and a download's file close with it.
  Application->DestroyForms();
  Form1 = nullptr;
  return status;
}
