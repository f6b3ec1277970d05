// "Save to file": the instrument's stored measurements, byte for byte, into
// a file the user names.
#pragma once

#include <cstdint>

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"

namespace os {
class OutputFile;  // os/output_file.h
}

struct DownloadResult {
  std::uint64_t bytes_received = 0;
  bool write_failed = false;
  bool device_gone = false;
  bool end_requested = false;  // the program is to end: the download stopped early
};

void DownloadMeasurements(SerialLink& link, InstrumentWindow& window);

// Reads the port into `file` until the line has been silent for a second by
// the clock, the device vanishes, or the program is asked to end. After a
// failed write the rest is read and dropped until the silence.
DownloadResult ReadUntilQuiet(SerialLink& link, InstrumentWindow& window, os::OutputFile& file);
