// "Save to file": the instrument's stored measurements, byte for byte, into
// a file the user names.
#pragma once

#include <cstdint>
#include <cstdio>

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"

struct DownloadResult {
  std::uint64_t bytes_received = 0;
  bool write_failed = false;
  bool device_gone = false;
};

void DownloadMeasurements(SerialLink& link, InstrumentWindow& window);

// Reads the port into `file` until 1000 polls in a row found nothing, the
// device vanishes, or (after a failed write) the line falls silent.
DownloadResult ReadUntilQuiet(SerialLink& link, InstrumentWindow& window, std::FILE* file);
