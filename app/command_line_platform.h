// What the command line holds that differs by platform: each platform's file
// (command_line_posix.cpp, command_line_windows.cpp) gives these, and CMake
// builds the one for the platform at hand.
#pragma once

namespace command_line {

// The help's usage line (with a blank line after it), and its options
// together with the exit statuses, naming only what applies here.
extern const char* const kUsage;
extern const char* const kOptions;

// How many arguments from argv[i] on the window system takes as its own
// option (the option and, when it has one, its value); 0 when argv[i] is
// none of its options.
int WindowSystemArguments(int argc, char** argv, int i);

}  // namespace command_line
