#include "instrument/download.h"

#include <chrono>
#include <filesystem>
#include <string>

#include "instrument/device_state.h"
#include "vcl/message_box.h"

namespace {

using Clock = std::chrono::steady_clock;

// The line has fallen silent when no byte came for as long as 1000 idle
// polls of 1 ms each take.
constexpr auto kSilence = std::chrono::milliseconds(1000);
// How often the window is painted and shows the bytes received so far.
constexpr auto kPumpEvery = std::chrono::milliseconds(100);
constexpr auto kFlushEvery = std::chrono::seconds(1);
// Two wakes in a row that found less than this are a trickle ...
constexpr DWORD kSmallArrival = 512;
// ... and the next read waits this long for more to gather. At the line rate
// that is about 30 bytes; a fast stream never waits.
constexpr DWORD kGatherMs = 16;

DWORD MillisecondsUntil(Clock::time_point then, Clock::time_point now) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return left < 1 ? 1 : static_cast<DWORD>(left);
}

void ShowProgress(InstrumentWindow& window, std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "Receiving... %llu bytes", static_cast<unsigned long long>(bytes));
  window.SetStatusText(text);
}

// Takes what is waiting in reads of at most one TransferBuffer, so that no
// read takes more than it holds, and writes each block as it comes.
void TakeWaiting(SerialLink& link, InstrumentWindow& window, DWORD waiting, std::FILE* file, DownloadResult* result) {
  char TransferBuffer[kTransferBufferSize];
  while (waiting > 0) {
    DWORD ask = waiting < kTransferBufferSize ? waiting : kTransferBufferSize;
    DWORD got = 0;
    ReadFile(link.ComHandle, TransferBuffer, ask, &got, nullptr);
    if (got == 0) return;
    if (got > ask) got = ask;
    waiting -= got;
    result->bytes_received += got;
    // After one failed write nothing more is written: a later block that
    // fits again would leave a gap in the middle of the file.
    if (!result->write_failed && std::fwrite(TransferBuffer, 1, got, file) < got) {
      result->write_failed = true;
      window.ShowMessageBox("Failed to write file.", "ERROR", MB_OK);
    }
  }
}

// A FIFO or a socket would hold the open until another program reads it,
// and the window with it.
bool CouldBlock(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error &&
         (status.type() == std::filesystem::file_type::fifo || status.type() == std::filesystem::file_type::socket);
}

}  // namespace

OutputFile::OutputFile(const std::string& path)
    : buffer_(kBufferSize), file_(CouldBlock(path) ? nullptr : std::fopen(path.c_str(), "wb")) {
  // Blocks of a tty's size would each cost a write to the disk; gather them.
  if (file_ != nullptr) std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Close() {
  if (file_ == nullptr) return true;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

DownloadResult ReadUntilQuiet(SerialLink& link, InstrumentWindow& window, std::FILE* file) {
  DownloadResult result;
  const Clock::time_point start = Clock::now();
  Clock::time_point last_byte = start;
  Clock::time_point next_pump = start + kPumpEvery;
  Clock::time_point next_flush = start + kFlushEvery;
  std::uint64_t shown = ~std::uint64_t{0};
  bool small_before = false;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(link.ComHandle, &errors, &status)) {
      result.device_gone = true;
      break;
    }
    Clock::time_point now = Clock::now();
    if (status.cbInQue > 0) {
      bool small = status.cbInQue < kSmallArrival;
      TakeWaiting(link, window, status.cbInQue, file, &result);
      last_byte = Clock::now();
      // A trickle (the line rate): two small reads in a row, so the next
      // look waits for more to gather. The loop then wakes a few dozen times
      // a second instead of once per byte or two; a fast stream never waits.
      if (small && small_before) Sleep(kGatherMs);
      small_before = small;
    } else {
      Clock::time_point quiet_until = last_byte + kSilence;
      if (now >= quiet_until) break;
      // Returns as soon as bytes arrive or the line hangs up; never sleeps
      // past the next paint of the window.
      Clock::time_point wake = quiet_until < next_pump ? quiet_until : next_pump;
      WaitCommInput(link.ComHandle, MillisecondsUntil(wake, now));
    }
    now = Clock::now();
    if (now >= next_pump) {
      if (result.bytes_received != shown) {
        ShowProgress(window, result.bytes_received);
        shown = result.bytes_received;
      }
      window.PumpPaintEvents();
      next_pump = Clock::now() + kPumpEvery;
    }
    if (now >= next_flush) {
      // What has arrived is on the disk within a second, whatever ends the
      // program meanwhile.
      if (!result.write_failed && std::fflush(file) != 0) {
        result.write_failed = true;
        window.ShowMessageBox("Failed to write file.", "ERROR", MB_OK);
      }
      next_flush = Clock::now() + kFlushEvery;
    }
  }
  return result;
}

void DownloadMeasurements(SerialLink& link, InstrumentWindow& window) {
  SaveDialogSettings dialog{".", "Save measurements.", "*.csv", "Comma separated file (*.csv)|*.csv"};
  std::string path = window.ChooseSaveFile(dialog);
  if (path.empty()) return;
  // The device may have gone while the dialog was open: then no download
  // can start, the user is told there is no port, and the chosen file is
  // left as it was.
  if (!link.PortOpen()) {
    link.SendCommand("ML");
    return;
  }
  window.EnableTimer(WindowTimer::kTimer1, false);
  OutputFile file(path);
  if (!file.is_open()) {
    window.SetStatusText("Error opening file.");
    window.EnableTimer(WindowTimer::kTimer1, true);
    window.EnableTimer(WindowTimer::kTimer3, true);
    return;
  }
  // Bytes that came before the command (unasked, or while the dialog was
  // open) are not the measurements.
  link.DiscardWaitingInput();
  link.SendCommand("ML");
  DownloadResult result = ReadUntilQuiet(link, window, file.get());
  if (!file.Close() && !result.write_failed) {
    result.write_failed = true;
    window.ShowMessageBox("Failed to write file.", "ERROR", MB_OK);
  }
  window.EnableTimer(WindowTimer::kTimer1, true);
  if (result.device_gone) {
    DeviceLost(link, window);
    window.SetStatusText("Download interrupted.");
    window.ShowMessageBox(
        "The instrument was disconnected during the download.\r\n"
        "The file holds only the measurements received before that.",
        "ERROR", MB_OK);
  } else if (result.write_failed) {
    window.SetStatusText("Failed to write file.");
  } else {
    window.SetStatusText("Done.");
  }
  window.EnableTimer(WindowTimer::kTimer3, true);
}
