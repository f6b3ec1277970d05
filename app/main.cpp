// The program's entry.
#include <cstdio>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "vcl/vcl.h"

int main(int argc, char** argv) {
  // Before anything opens a port: a user asking for help must not have a
  // carriage return written to every serial line of the machine.
  if (int status = HandleCommandLine(argc, argv, stdout, stderr); status >= 0) return status;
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
