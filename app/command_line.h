// The program's command line: --help and --version answer and end the
// program before any port is touched; an option neither the program nor the
// window system knows is refused, also before any port is touched.
#pragma once

#include <cstdio>

// -1 when the program is to start; otherwise the exit status, after the
// text was written to `out` (help, version) or `err` (a wrong option).
int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);
