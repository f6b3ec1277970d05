// The count parse against the C library's own reading of a decimal number:
// the same outcome for every text, clamped to the int range, with no
// undefined behaviour on any length of digits.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instrument/connect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as ComBuf does
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long expected = std::strtoll(start, &end, 10);
  bool converts = end != start;
  if (expected > INT32_MAX) expected = INT32_MAX;
  if (expected < INT32_MIN) expected = INT32_MIN;
  std::int32_t count = 12345;
  bool parsed = ParseMemoryCount(start, &count);
  if (parsed != converts) std::abort();
  if (parsed && count != expected) std::abort();
  return 0;
}
