// What the download needs of the system for its file, beyond stdio.
#pragma once

#include <cstdio>

namespace os {

// Opens a file by its name as the program keeps it (UTF-8 on Windows, where
// it is opened by its UTF-16 name; the bytes as they are on Linux), with
// fopen's modes.
std::FILE* OpenFile(const char* name, const char* mode);

// False when a file name leads to a device rather than a file on a disk:
// on Windows the reserved names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// any extension, in any case) and \\.\ paths, which the system maps to
// devices; on Linux block devices and every character device but the null
// and the full ones (which keep nothing and send nothing anywhere). Decided
// before anything opens it.
bool NamesDiskFile(const char* name);
// False when an open file is a device (a character device or a pipe on
// Windows), not a file on a disk; on Linux the same devices as above, and
// any terminal. FIFOs are refused before they are opened.
bool IsDiskFile(std::FILE* file);

// Empties `file` (opened for appending: what is written next goes to its
// new end, the start). True when done, or when the file is a device that
// has nothing to empty.
bool EmptyFile(std::FILE* file);

// False when `name` no longer leads to the open `file`: the file, or its
// folder, was removed or replaced while it was written (on Linux an open
// file can be; Windows keeps a file that is open from being removed).
bool StillNamedBy(std::FILE* file, const char* name);

// Pushes what the system holds of `file` (already flushed from stdio) to
// the disk itself. True when it is there, or when the file is a device that
// keeps nothing to push (/dev/full, NUL).
bool SyncFileToDisk(std::FILE* file);

}  // namespace os
