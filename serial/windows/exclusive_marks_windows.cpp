#include "serial/exclusive_marks.h"

// Windows closes a process's handles however it ends: no mark outlives it.
void serial::LiftExclusiveMarksNow() noexcept {}
