#include "instrument/download.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "comm/instrument_timings.h"
#include "instrument/device_state.h"
#include "instrument/user_texts.h"
#include "os/output_file.h"
#include "os/sleep.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two wakes in a row that found less than this, arriving slowly (a byte in
// timings::kTrickleByteTime or more), are a trickle: the next read waits
// timings::kTrickleGatherWait for more to gather.
constexpr std::uint32_t kSmallArrival = 512;

std::uint32_t MillisecondsUntil(Clock::time_point then, Clock::time_point now) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return left < 1 ? 1 : static_cast<std::uint32_t>(left);
}

void ShowProgress(InstrumentWindow& window, std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, texts::kReceivingFormat, static_cast<unsigned long long>(bytes));
  window.SetStatusText(text);
}

void ReportWriteFailure(InstrumentWindow& window, DownloadResult* result) {
  if (result->write_failed) return;
  result->write_failed = true;
  window.ShowMessageBox(texts::kFailedToWriteFile, texts::kErrorCaption, BoxButtons::kOk);
}

// A block read, counted and written. After one failed write nothing more
// is written: a later block that fits again would leave a gap in the
// middle of the file.
void Keep(const char* block, std::uint32_t size, InstrumentWindow& window, os::OutputFile& file,
          DownloadResult* result) {
  result->bytes_received += size;
  if (!result->write_failed && !file.Write(block, size)) ReportWriteFailure(window, result);
}

// The download's clock: when the line has been silent long enough, and when
// the window is pumped, the count shown anew and the file synced. It is
// told the time, read once at each wake, and never reads the clock itself.
class DownloadClock {
 public:
  explicit DownloadClock(Clock::time_point start)
      : last_byte_(start),
        next_pump_(start + timings::kDownloadPumpEvery),
        next_progress_(start + timings::kDownloadPumpEvery),
        next_sync_(start + timings::kDownloadSyncEvery) {}

  Clock::time_point LastByte() const { return last_byte_; }
  // Bytes read at `now`: they came before it.
  void BytesTaken(Clock::time_point now) { last_byte_ = now; }
  bool Silent(Clock::time_point now) const { return now >= last_byte_ + timings::kDownloadSilence; }
  // A wait for input lasts until the silence is complete, but never past
  // the next pump of the window.
  std::uint32_t WaitMs(Clock::time_point now) const {
    Clock::time_point quiet_until = last_byte_ + timings::kDownloadSilence;
    return MillisecondsUntil(quiet_until < next_pump_ ? quiet_until : next_pump_, now);
  }
  bool PumpDue(Clock::time_point now) const { return now >= next_pump_; }
  void Pumped(Clock::time_point now) { next_pump_ = now + timings::kDownloadPumpEvery; }
  bool ProgressDue(Clock::time_point now) const { return now >= next_progress_; }
  void ProgressShown(Clock::time_point now) { next_progress_ = now + timings::kDownloadProgressEvery; }
  bool SyncDue(Clock::time_point now) const { return now >= next_sync_; }
  void Synced(Clock::time_point now) { next_sync_ = now + timings::kDownloadSyncEvery; }

 private:
  Clock::time_point last_byte_, next_pump_, next_progress_, next_sync_;
};

// One download's loop, a step at a time. Each step reads the clock once,
// as it starts, and again only after a wait in its middle: the read, the
// silence, the window and the disk all go by that reading.
class QuietReader {
 public:
  QuietReader(SerialLink& link, InstrumentWindow& window, os::OutputFile& file)
      : link_(link), window_(window), file_(file), clock_(os::Now()) {}

  DownloadResult Run() {
    for (;;) {
      Clock::time_point now = os::Now();
      if (!ReadOrWait(now) || !Tend(now)) return result_;
      // A trickle gathers after the window and the disk had their turn: the
      // next step's reading of the clock is the time of the read it makes.
      if (std::exchange(gather_, false)) os::Sleep(timings::kTrickleGatherWait);
    }
  }

 private:
  // Takes what has arrived, waiting for it until the silence is complete or
  // the window's next pump; `now` is then the time the read returned. False
  // once the line has been silent for long enough or the device is gone.
  bool ReadOrWait(Clock::time_point& now) {
    char TransferBuffer[kTransferBufferSize];
    // Silent already: only what arrived meanwhile is taken, with no wait.
    std::uint32_t wait_ms = clock_.Silent(now) ? 0 : clock_.WaitMs(now);
    serial::Arrival got = link_.ReadArrived(TransferBuffer, kTransferBufferSize, wait_ms);
    now = os::Now();
    if (got.device_gone) {
      result_.device_gone = true;
      return false;
    }
    if (got.count == 0) return !clock_.Silent(now);
    bool small = IsSmall(got.count, now);
    Keep(TransferBuffer, got.count, window_, file_, &result_);
    clock_.BytesTaken(now);
    // A trickle (the line rate: two small reads in a row) waits for more to
    // gather, so that the loop wakes a few dozen times a second instead of
    // once per byte or two; a fast stream never waits.
    gather_ = small && small_before_;
    small_before_ = small;
    return true;
  }

  // Less than a small arrival, and no faster than a byte a microsecond.
  bool IsSmall(std::uint32_t size, Clock::time_point now) const {
    return size < kSmallArrival && now - clock_.LastByte() >= size * timings::kTrickleByteTime;
  }

  // The window and the file, when their time has come; false when the
  // program is to end.
  bool Tend(Clock::time_point now) {
    if (clock_.PumpDue(now)) {
      if (result_.bytes_received != shown_ && clock_.ProgressDue(now)) {
        ShowProgress(window_, result_.bytes_received);
        shown_ = result_.bytes_received;
        clock_.ProgressShown(now);
      }
      // The full pump, so that the window's close and the end signals reach
      // a download that does not end by itself; the window holds clicks on
      // its buttons back until the download returns.
      window_.PumpEvents();
      link_.CheckLine();  // another program's stty: set again, and remembered
      clock_.Pumped(now);
      if (window_.EndRequested()) {
        result_.end_requested = true;
        return false;
      }
    }
    if (clock_.SyncDue(now)) {
      // What has arrived is on the disk within a second, whatever ends the
      // program meanwhile, a power cut included.
      if (!result_.write_failed && !file_.StartSync()) ReportWriteFailure(window_, &result_);
      clock_.Synced(now);
    }
    return true;
  }

  SerialLink& link_;
  InstrumentWindow& window_;
  os::OutputFile& file_;
  DownloadClock clock_;
  DownloadResult result_;
  std::uint64_t shown_ = ~std::uint64_t{0};
  bool small_before_ = false;
  bool gather_ = false;  // this step ends with the gathering sleep
};

}  // namespace

DownloadResult ReadUntilQuiet(SerialLink& link, InstrumentWindow& window, os::OutputFile& file) {
  // The gathering sleeps are of a few milliseconds: they must last that
  // long, not a system tick, until the download ends.
  const os::PreciseSleeps precise_sleeps;
  return QuietReader(link, window, file).Run();
}

void DownloadMeasurements(SerialLink& link, InstrumentWindow& window) {
  SaveDialogSettings dialog{".", texts::kSaveTitle, texts::kSaveFileName, texts::kSaveFilter};
  std::string path = window.ChooseSaveFile(dialog);
  if (path.empty()) return;
  // The device may have gone while the dialog was open: then no download
  // can start, the user is told there is no port (what the command would
  // have met), and the chosen file is left as it was.
  if (!link.PortOpen()) {
    link.ReportNoPort();
    return;
  }
  window.EnableTimer(WindowTimer::kReceivePoll, false);
  os::OutputFile file(path);
  if (!file.is_open()) {
    window.SetStatusText(texts::kErrorOpeningFile);
    window.EnableTimer(WindowTimer::kReceivePoll, true);
    window.EnableTimer(WindowTimer::kStatusClear, true);
    return;
  }
  // Bytes that came before the command (unasked, or while the dialog was
  // open) are not the measurements.
  link.DiscardWaitingInput();
  // An end of the program that cannot wait for the loop's next look.
  const InstrumentWindow::FinishOnEnd finish(window, [&file] { file.Close(); });
  link.SendCommand("ML");
  DownloadResult result = ReadUntilQuiet(link, window, file);
  if (!file.Close()) ReportWriteFailure(window, &result);
  // The program is ending: what arrived is in the file, and Exit follows.
  if (result.end_requested) return;
  window.EnableTimer(WindowTimer::kReceivePoll, true);
  if (result.device_gone) {
    DeviceLost(link, window);
    window.SetStatusText(texts::kDownloadInterrupted);
    // A file the user chose to replace is emptied only when the first byte
    // comes: before it, the file is as it was.
    window.ShowMessageBox(
        result.bytes_received > 0 ? texts::kDisconnectedDuringDownload : texts::kDisconnectedBeforeTheFirstByte,
        texts::kErrorCaption, BoxButtons::kOk);
  } else if (result.write_failed) {
    window.SetStatusText(texts::kFailedToWriteFile);
  } else if (!link.LineKeptSinceCommand()) {
    // The bytes came over a line another program changed: some may have
    // been taken as line editing or flow control.
    window.SetStatusText(texts::kLineChangedStatus);
    window.ShowMessageBox(texts::kLineChangedDuringDownload, texts::kErrorCaption, BoxButtons::kOk);
  } else if (result.bytes_received == 0) {
    // Nothing came: not a success, and an existing file was left as it was.
    window.SetStatusText(texts::kNoDataReceived);
  } else {
    window.SetStatusText(texts::kDone);
  }
  window.EnableTimer(WindowTimer::kStatusClear, true);
}
