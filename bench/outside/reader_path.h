// Which q7reader the bench measures, for the in-process figures and the
// ones from outside alike (each target defines Q7READER_PATH).
#pragma once

#include <cstdlib>

namespace bench {

// The reader built beside the bench, or another build of it (an older
// commit's, to compare with) that Q7_BENCH_READER names.
inline const char* ReaderPath() {
  const char* other = std::getenv("Q7_BENCH_READER");
  return other != nullptr && *other != '\0' ? other : Q7READER_PATH;
}

}  // namespace bench
