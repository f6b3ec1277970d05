// The receive buffer under any chunking of any bytes: nothing lands past its
// end, the text stays terminated, the position stays consistent, every byte
// that fits is where it belongs, and the reply searches and the count parse
// read only inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/serial_link.h"
#include "comm/testing/serial_link_testing.h"
#include "instrument/connect.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Input: records of [flags, size high, size low, bytes...]. Flag bit 0
// resets the position first, bit 1 also empties the text, as the jobs do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SerialLink link;  // static: the state carries over, as in a long session
  static const struct Quiet : LinkReporter {
    void ShowLinkError(LinkError) override {}  // the user answers at once
  } user;
  link.ReportTo(const_cast<Quiet*>(&user));
  std::size_t at = 0;
  while (at + 3 <= size) {
    std::uint8_t flags = data[at];
    std::size_t want = (std::size_t(data[at + 1]) << 8 | data[at + 2]) % (kTransferBufferSize + 1);
    at += 3;
    std::size_t n = want < size - at ? want : size - at;
    if (flags & 1) link.ResetReply(ReplyReset::kPositionOnly);
    if (flags & 2) link.ResetReply(ReplyReset::kEmptyText);
    const char* reply = link.Reply();
    std::uint32_t before = link.ReplyLength();
    SerialLinkTesting::AppendToComBuf(link, reinterpret_cast<const char*>(data + at), static_cast<std::uint32_t>(n));
    std::size_t fits = kComBufSize - 1 - before;
    std::size_t taken = n < fits ? n : fits;
    Check(std::memcmp(reply + before, data + at, taken) == 0);
    Check(reply[before + taken] == 0);
    Check(link.ReplyLength() == before + taken || link.ReplyLength() == 0);
    Check(link.ReplyLength() < kComBufSize);
    Check(std::memchr(reply, 0, kComBufSize) != nullptr);
    volatile bool prompt = std::strstr(reply, ">") != nullptr;
    volatile bool identified = std::strstr(reply, "Duriraz Pro Q7") != nullptr;
    std::int32_t count = 0;
    volatile bool parsed = ParseMemoryCount(reply, &count);
    (void)prompt, (void)identified, (void)parsed;
    at += n;
  }
  return 0;
}
