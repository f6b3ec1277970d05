// Calls of our own, not Windows': Windows has no single call for them. Both
// platforms implement them (win32/serial_posix.cpp on Linux,
// win32/windows/own_calls_windows.cpp on Windows). Included by either
// platform's win32/win32api.h, after the Windows types.
#pragma once

#include <cstdio>

// Waits at most dwMilliseconds for received bytes to be waiting on the port,
// and returns at once when some are, or when the device is gone. TRUE when
// bytes are waiting, FALSE on time-out or when the device is gone.
//
// The wait is the kernel's. Windows can wait on a port opened for
// synchronous use only by reading: there the first byte is read and handed
// over in *lpFirstByte with *lpTaken set to 1, and the caller keeps it ahead
// of what it reads next. Linux waits without reading (*lpTaken is 0). Without
// the two pointers Windows waits in short sleeps instead.
BOOL WaitCommInput(HANDLE hFile, DWORD dwMilliseconds, char* lpFirstByte = nullptr, DWORD* lpTaken = nullptr);
// Windows' waits change the port's read time-outs and keep them from one
// wait to the next (each change is a call into the driver; a read of bytes
// already counted returns them at once either way). This puts the port's
// own back: its owner calls it when its waits are over, and before the
// port is closed. Elsewhere it does nothing.
void EndCommInputWaits(HANDLE hFile);

// Sleeps of a few milliseconds last what they ask between these two calls
// (Windows: the 1 ms timer period, released again; elsewhere nothing). They
// nest.
void BeginPreciseSleeps();
void EndPreciseSleeps();

// Pushes what the system holds of `file` (already flushed from stdio) to
// the disk itself. TRUE when it is there, or when the file is a device that
// keeps nothing to push (/dev/full, NUL).
BOOL SyncFileToDisk(std::FILE* file);

// Opens a file by its name as the program keeps it (UTF-8 on Windows, where
// it is opened by its UTF-16 name; the bytes as they are on Linux), with
// fopen's modes.
std::FILE* OpenFile(const char* lpFileName, const char* lpMode);

// FALSE when a file name leads to a device rather than a file on a disk:
// on Windows the reserved names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// any extension, in any case) and \\.\ paths, which the system maps to
// devices. Decided from the name alone, before anything opens it.
BOOL NamesDiskFile(const char* lpFileName);
// FALSE when an open file is a device (a character device or a pipe on
// Windows), not a file on a disk. Linux: devices such as /dev/full stay
// valid targets, and FIFOs are refused before they are opened.
BOOL IsDiskFile(std::FILE* file);

// Empties `file` (opened for appending: what is written next goes to its
// new end, the start). TRUE when done, or when the file is a device that
// has nothing to empty.
BOOL EmptyFile(std::FILE* file);

// A text for the user from the command line (help, version, a wrong
// option): on the standard output, or the standard error when is_error, as
// a terminal user expects. Windows: where the program's output goes
// (redirected, or the console it was started from), otherwise in a message
// box, since a program with a window has no console of its own.
void ShowProgramText(const char* text, BOOL is_error);

// The last error of the serial calls in the OS's own words (for tests and
// diagnostics; the reader reports failures in its own).
const char* Win32LastErrorText();
