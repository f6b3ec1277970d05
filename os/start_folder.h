// The folder the program works in, which the save dialog opens first.
#pragma once

namespace os {

// Where the program was started in its own folder (an installed program's,
// started from a shortcut or the zip's folder) or in one the user cannot
// write to (Program Files, system32, /usr/bin), it moves to the user's
// Documents (their home where there is none): the save dialog must not
// first offer a folder where nothing can be saved. Anywhere else it stays.
void LeaveAFolderThatIsNoPlaceForFiles();

}  // namespace os
