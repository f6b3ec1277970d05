// The count's reading against the C library's own reading of a decimal
// number: the same outcome for every text, clamped to the int range, with no
// undefined behaviour on any length of digits; and what it says may still
// come: digits or a sign and white space run to the end of what arrived, or
// a zero byte ends the text for good.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instrument/connect.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool OnlyWhiteSpaceAndASign(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  return *p == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text stops at a NUL, as ComBuf's does; the bytes are what arrived.
  const std::string arrived(reinterpret_cast<const char*>(data), size);
  const char* start = arrived.c_str();
  char* end = nullptr;
  errno = 0;
  long long expected = std::strtoll(start, &end, 10);
  bool converts = end != start;
  if (expected > INT32_MAX) expected = INT32_MAX;
  if (expected < INT32_MIN) expected = INT32_MIN;
  std::int32_t count = 12345;
  bool parsed = ParseMemoryCount(start, &count);
  Check(parsed == converts);
  Check(!parsed || count == expected);

  const bool text_ended = std::memchr(data, 0, size) != nullptr;
  CountReading reading = ReadCount(start, size);
  switch (reading.shape) {
    case CountShape::kNumber:
      Check(converts && reading.value == expected && (*end != '\0' || text_ended));
      break;
    case CountShape::kDigitsSoFar:
      Check(converts && reading.value == expected && *end == '\0' && !text_ended);
      break;
    case CountShape::kNothingYet:
      Check(!converts && !text_ended && OnlyWhiteSpaceAndASign(start));
      break;
    case CountShape::kNoNumber:
      Check(!converts && (text_ended || !OnlyWhiteSpaceAndASign(start)));
      break;
  }
  return 0;
}
