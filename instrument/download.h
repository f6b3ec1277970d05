// "Save to file": the instrument's stored measurements, byte for byte, into
// a file the user names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"

struct DownloadResult {
  std::uint64_t bytes_received = 0;
  bool write_failed = false;
  bool device_gone = false;
};

// The file a download writes, opened with mode "wb" (created or emptied, no
// byte translated) and closed when its owner goes.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool is_open() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }
  // True when everything written has reached the file.
  bool Close();

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  std::vector<char> buffer_;  // the stream's buffer: outlives file_
  std::FILE* file_;
};

void DownloadMeasurements(SerialLink& link, InstrumentWindow& window);

// Reads the port into `file` until the line has been silent for a second
// (as long as 1000 empty polls of 1 ms take), or the device vanishes. After a
// failed write the rest is read and dropped until the silence.
DownloadResult ReadUntilQuiet(SerialLink& link, InstrumentWindow& window, std::FILE* file);
