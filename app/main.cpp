// The program's entry.
#include <string>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "vcl/vcl.h"
#include "win32/win32api.h"

int main(int argc, char** argv) {
  // Before anything opens a port: a user asking for help must not have a
  // carriage return written to every serial line of the machine.
  std::string answer, error;
  if (int status = HandleCommandLine(argc, argv, &answer, &error); status >= 0) {
    if (!answer.empty()) ShowProgramText(answer.c_str(), FALSE);
    if (!error.empty()) ShowProgramText(error.c_str(), TRUE);
    return status;
  }
  try {
    Application->Initialize();
    Application->Title = "VivedezEzuR7O";
    Application->CreateForm(&Form1);
    Application->Run();
  } catch (Exception& exception) {
    Application->ShowException(&exception);
  } catch (...) {
    Exception exception("");
    Application->ShowException(&exception);
  }
  return 0;
}
