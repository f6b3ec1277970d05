// What the output file needs of each system, beyond stdio.
#pragma once

#include <cstdio>

namespace os {

// Opens a file by its name as the program keeps it (UTF-8 on Windows, where
// it is opened by its UTF-16 name; the bytes as they are on Linux) for
// appending: a missing file is created, an existing one left as it is.
// Null unless it is a file on a disk, or a device that keeps nothing and
// sends nothing anywhere (the null and the full devices on Linux). Nothing
// is opened that would block the open (a FIFO) or that a name shows to be
// a device before the open (on Windows the reserved names CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, with any extension, in any case, and \\.\ paths); and
// what the open reached is checked again, in case the name changed between.
std::FILE* OpenToAppend(const char* name);

// Empties `file` (opened for appending: what is written next goes to its
// new end, the start). True when done, or when the file is a device that
// has nothing to empty.
bool EmptyFile(std::FILE* file);

// False when the open `file` has no name left on its disk: removed (or
// replaced by another) while it was written, alone or with its folder. A
// file moved, or its folder renamed, or still reached by another hard link
// has one.
bool HasName(std::FILE* file);

// True when the open `file` (flushed) holds `size` bytes, no more and no
// fewer: another program that emptied, cut or wrote to it meanwhile has
// changed what the download wrote. A device holds nothing to compare: true.
bool HoldsExactly(std::FILE* file, unsigned long long size);

// Pushes what the system holds of `file` (already flushed from stdio) to
// the disk itself. True when it is there, or when the file is a device that
// keeps nothing to push (/dev/full, NUL).
bool SyncFileToDisk(std::FILE* file);

}  // namespace os
