// The program's entry.
#include "app/Unit1.h"
#include "vcl/vcl.h"

int main() {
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
