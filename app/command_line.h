// The program's command line: --help and --version answer and end the
// program before any port is touched; an option neither the program nor the
// window system knows is refused, also before any port is touched.
#pragma once

#include <string>

// -1 when the program is to start; otherwise the exit status, with the text
// to show in *answer (help, version; "/?" is help too, as Windows users type
// it) or *error (a wrong option).
int HandleCommandLine(int argc, char** argv, std::string* answer, std::string* error);
