#include <cstdio>

#include "os/console_text.h"

void os::ShowProgramText(const char* text, bool is_error) { std::fputs(text, is_error ? stderr : stdout); }
