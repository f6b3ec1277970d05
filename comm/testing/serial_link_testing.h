// What the tests and the fuzzers reach inside the link, and the program
// never does.
#pragma once

#include <cstdint>
#include <string>

#include "comm/serial_link.h"

class SerialLinkTesting {
 public:
  // Bytes into ComBuf as the poll appends what it read.
  static void AppendToComBuf(SerialLink& link, const char* bytes, std::uint32_t count) {
    link.AppendToComBuf(bytes, count);
  }
  // The system's words for the port's last failure.
  static std::string PortErrorText(const SerialLink& link) { return link.ComHandle.LastErrorText(); }
};
