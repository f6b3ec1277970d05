// The last resort of an end that cannot wait for the ports to close.
#pragma once

namespace serial {

// Lifts the mark that keeps every other program off each port still open
// here (Linux: the tty's exclusive mark, which outlives this process while
// anyone else holds the tty open). Async-signal-safe: for the end that a
// signal forces when the program is stuck. The ports stay open. Where the
// system frees a port at the process's end by itself (Windows), nothing.
void LiftExclusiveMarksNow() noexcept;

}  // namespace serial
