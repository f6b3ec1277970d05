// The receive buffer under any chunking of any bytes: nothing lands past its
// end, the text stays terminated, the position stays consistent, every byte
// that fits is where it belongs, and the reply searches and the count parse
// read only inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/serial_link.h"
#include "instrument/connect.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Input: records of [flags, size high, size low, bytes...]. Flag bit 0
// resets the position first, bit 1 also clears byte 0, as the operations do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SerialLink link;  // static: the state carries over, as in a long session
  std::size_t at = 0;
  while (at + 3 <= size) {
    std::uint8_t flags = data[at];
    std::size_t want = (std::size_t(data[at + 1]) << 8 | data[at + 2]) % (kTransferBufferSize + 1);
    at += 3;
    std::size_t n = want < size - at ? want : size - at;
    if (flags & 1) link.ComBufPointer = 0;
    if (flags & 2) link.ComBuf[0] = 0;
    std::uint32_t before = link.ComBufPointer;
    link.AppendToComBuf(reinterpret_cast<const char*>(data + at), static_cast<DWORD>(n));
    std::size_t fits = kComBufSize - 1 - before;
    std::size_t taken = n < fits ? n : fits;
    Check(std::memcmp(link.ComBuf + before, data + at, taken) == 0);
    Check(link.ComBuf[before + taken] == 0);
    Check(link.ComBufPointer == before + taken || link.ComBufPointer == 0);
    Check(link.ComBufPointer < kComBufSize);
    Check(std::memchr(link.ComBuf, 0, kComBufSize) != nullptr);
    volatile bool prompt = std::strstr(link.ComBuf, ">") != nullptr;
    volatile bool identified = std::strstr(link.ComBuf, "Duriraz Pro Q7") != nullptr;
    std::int32_t count = 0;
    volatile bool parsed = ParseMemoryCount(link.ComBuf, &count);
    (void)prompt, (void)identified, (void)parsed;
    at += n;
  }
  return 0;
}
