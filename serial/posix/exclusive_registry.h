// The descriptors that carry our exclusive mark, kept where a signal
// handler can reach them.
#pragma once

namespace serial::posix {

// Marks `fd` exclusive (TIOCEXCL) and remembers it; false when the tty
// refused the mark.
bool MarkExclusive(int fd);
// Lifts the mark of `fd`, if it carried ours.
void LiftExclusiveMark(int fd);
// Forgets `fd` and leaves the tty's mark on: it was another's before ours.
void ForgetExclusiveMark(int fd);

}  // namespace serial::posix
