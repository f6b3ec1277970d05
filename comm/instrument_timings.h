// Every wait of the reader, named after what it waits for: the times the
// instrument is given, the window's timers (the form file sets those, and a
// test holds it to these) and the download's rhythm. How each platform's
// port reads and writes is its own, inside the port.
#pragma once

#include <chrono>

namespace timings {

using std::chrono::milliseconds;

// The window's timers (Timer1 and Timer3 in the form file).

// The receive poll: how often what has arrived at the port is moved into
// ComBuf.
inline constexpr milliseconds kReceivePollInterval{50};
// How long a status text stays before it is cleared (once per enabling).
inline constexpr milliseconds kStatusClearDelay{3000};

// Talking to the instrument.

// After a command (the probe's carriage return, "I", "MN", "ME"): the time
// the instrument has to answer before the reply is read, with one pump of
// the window in which the receive poll collects it.
inline constexpr milliseconds kReplyWait{200};
// A count reply that has begun but may still grow ("\r\n12" of "\r\n1234")
// is given at most this much longer, a receive poll at a time.
inline constexpr milliseconds kCountRestWait{500};
// After the reply wait of "ME": the rest of the 400 ms the instrument has to
// erase before the count is asked for again.
inline constexpr milliseconds kEraseRestWait{200};
// After each bank of the scan (ports 1 to 127, then 129 to 255), once the
// window was pumped: before the scan looks whether a port is open.
inline constexpr milliseconds kScanBankEndWait{200};
// After the start-up's Connect, once the window was pumped: how long the
// status text the scan left stays before the start-up sets its own (the
// ports held by others, or nothing).
inline constexpr milliseconds kStartUpStatusHold{300};

// The download.

// No byte for this long by the clock: the line has fallen silent, and the
// download is complete.
inline constexpr milliseconds kDownloadSilence{1000};
// How often the window is pumped: a close or an end signal is seen, and the
// window repaints what changed.
inline constexpr milliseconds kDownloadPumpEvery{100};
// How often the count of bytes received is shown anew. Each new count costs
// a repaint of the status line: about 0.6 ms of a core, as the paint's code
// has gone cold in the sleeps between, where a pump with nothing to do costs
// 0.03 ms. At the line rate one a second would be a sixth of the reader's
// whole cost; one every two seconds is still a count that moves.
inline constexpr milliseconds kDownloadProgressEvery{2000};
// How often what has arrived is pushed to the disk.
inline constexpr std::chrono::seconds kDownloadSyncEvery{1};
// Small arrivals that came no faster than a byte in this time (1 MB/s,
// above any serial line; a fast stream that the loop caught up with finds a
// few bytes microseconds after its last read) are a trickle ...
inline constexpr std::chrono::microseconds kTrickleByteTime{1};
// ... and after two in a row the next read waits this long for more to
// gather: the pace of the window's own receive poll, so that a download at
// the line rate wakes no more often than the window idling (about 90 bytes
// a read). The price: the last byte of a trickle is known only to within
// this wait, so the silence that ends the download is counted from up to
// this much after it. A fast stream never waits.
inline constexpr milliseconds kTrickleGatherWait = kReceivePollInterval;

}  // namespace timings
