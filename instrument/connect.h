// Finding the instrument on the COM ports and reading its memory count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"

enum class ConnectResult {
  kNotFound,  // no instrument on any port
  kConnected,
  kLost,                // the device vanished during the exchange
  kNoCount,             // the count reply held no number; the user has been told
  kCountStillArriving,  // its digits were still coming when the wait ended; the user has been told
  kEnded,               // the program is ending: the scan stopped where it was
};

// Probes ports 1 to 127, then 129 to 255 (or the one port the user chose,
// whatever its number), unless a port is open already. True when a port to
// the instrument is open. When none is found and ports were refused because
// another program holds them or the user may not open them, the status line
// names them with the reason; for a chosen port it otherwise says what was
// there. *busy_note holds the same (empty otherwise).
bool FindInstrument(SerialLink& link, InstrumentWindow& window, std::string* busy_note = nullptr);

// The Connect action: scan if needed, ask for the count with "MN" and show it.
ConnectResult ConnectInstrument(SerialLink& link, InstrumentWindow& window, std::int32_t* memory_positions,
                                std::string* busy_note = nullptr);

// A port that appeared (plugged in): probed alone, with the texts and
// commands of the scan's probe of a port, then the count read as Connect
// reads it. Port 128 and numbers without a port are left alone, as the scan
// leaves them. With a port open already, nothing is done.
ConnectResult ConnectArrivedPort(SerialLink& link, InstrumentWindow& window, int port, std::int32_t* memory_positions,
                                 std::string* busy_note = nullptr);

// How far a reply to "MN" has come, read as "%d" reads a number: white
// space skipped, an optional sign, digits. The one reading both the wait for
// the reply and its parse use.
enum class CountShape {
  kNumber,       // digits and something after them: nothing later changes the number
  kDigitsSoFar,  // digits with nothing after them yet: more may come
  kNothingYet,   // only white space, perhaps a sign, or nothing: the number may follow
  kNoNumber,     // something else where the number would begin
};
struct CountReading {
  CountShape shape = CountShape::kNoNumber;
  std::int32_t value = 0;  // with digits; values past the int range are clamped to it
};
// `length` is how many bytes have arrived: a zero byte among them ends the
// text for good, as ComBuf is read as one text.
CountReading ReadCount(const char* text, std::size_t length);

// The count at the start of a text, as ReadCount reads it. False when there
// are no digits.
bool ParseMemoryCount(const char* text, std::int32_t* count);
