// The jobs (Connect, Save to file, Clear) against an instrument that answers
// anything, in any chunking and timing, played from the fuzzer's input. Time
// is virtual: the program's sleeps, its clock and the port's waits move one
// clock, so that a session of minutes runs in microseconds.
//
// This file takes the place of the program's clock and of its serial port
// (fakes, named as such: no real line can be made to answer anything at any
// time). It defines every function of both, so the linker takes neither the
// real port nor the real sleeps from their libraries.
//
// What must hold, whatever the instrument does: no crash and no access out of
// bounds (the sanitizers); only the protocol's commands are sent, and "ME"
// only after Yes; the file holds a prefix of what the download read, and an
// existing file keeps its content until the first byte; "Done." only for a
// download that read bytes, kept them all and was not cut.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/serial_link.h"
#include "instrument/connect.h"
#include "instrument/device_state.h"
#include "instrument/download.h"
#include "instrument/erase.h"
#include "instrument/instrument_window.h"
#include "os/sleep.h"
#include "serial/port_numbers.h"
#include "serial/serial_port.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "jobs_fuzz: %s\n", what);
  std::abort();
}

// The one clock, in milliseconds.
std::uint64_t virtual_ms = 0;

constexpr const char* kPlayedPort = "played";
constexpr int kPlayedNumber = 3;

// The reply to one command: pieces that arrive after their delays, and
// perhaps the cable pulled after the last.
struct Piece {
  std::uint64_t delay_ms;
  std::string bytes;
};
struct Reply {
  std::vector<Piece> pieces;
  bool cut_after = false;
  bool cut_once_taken = false;  // as a cable pulled after the last byte was read
};

// What the instrument does, taken from the input as commands come.
class Instrument {
 public:
  void Reset(const std::uint8_t* data, std::size_t size) {
    data_ = data;
    size_ = size;
    at_ = 0;
    pending_.clear();
    arrived_.clear();
    cut_at_ = kNever;
    cut_once_taken_ = false;
    gone_ = false;
    commands_.clear();
    read_log_.clear();
  }

  // Input bytes, read as far as they go; 0 after the end.
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool Exhausted() const { return at_ >= size_; }

  void Opened() {
    // A pulled cable plugged in again: nothing of before is on the line.
    gone_ = false;
    cut_at_ = kNever;
    cut_once_taken_ = false;
    pending_.clear();
    arrived_.clear();
  }
  bool gone() {
    Advance();
    return gone_;
  }

  void Command(const std::string& text) {
    commands_.push_back(text);
    Reply reply = ReadReply();
    std::uint64_t at = virtual_ms;
    for (Piece& piece : reply.pieces) {
      at += piece.delay_ms;
      pending_.push_back({at, std::move(piece.bytes)});
    }
    if (reply.cut_after) {
      cut_at_ = std::min(cut_at_, at);
      cut_once_taken_ = reply.cut_once_taken;
    }
  }

  std::uint32_t Waiting() {
    Advance();
    return static_cast<std::uint32_t>(arrived_.size());
  }
  std::uint32_t Take(char* out, std::uint32_t count) {
    Advance();
    std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(arrived_.size()));
    std::memcpy(out, arrived_.data(), n);
    read_log_.append(arrived_, 0, n);
    arrived_.erase(0, n);
    return n;
  }
  void Discard() {
    Advance();
    arrived_.clear();
  }
  // The wait ends when something arrives, the line is cut, or its time is up.
  void Wait(std::uint32_t ms) {
    Advance();
    if (!arrived_.empty() || gone_) return;
    std::uint64_t until = virtual_ms + ms;
    if (!pending_.empty()) until = std::min(until, pending_.front().at);
    if (cut_at_ > virtual_ms) until = std::min(until, cut_at_);
    virtual_ms = std::max(virtual_ms, until);
    Advance();
  }

  const std::vector<std::string>& commands() const { return commands_; }
  // Every byte the reader has read, in order.
  const std::string& read_log() const { return read_log_; }

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  struct Arrival {
    std::uint64_t at;
    std::string bytes;
  };

  // [flags: pieces in bits 0-2; bit 7 the line cut after the last, bit 6 only
  // once what arrived was read] then per piece [delay in
  // 8 ms steps][length, two bytes][k][k bytes, repeated to the length].
  Reply ReadReply() {
    Reply reply;
    if (Exhausted()) return reply;  // a silent instrument from here on
    std::uint8_t flags = Next();
    reply.cut_after = (flags & 0x80) != 0;
    reply.cut_once_taken = (flags & 0x40) != 0;
    int pieces = flags & 7;
    for (int i = 0; i < pieces; ++i) {
      Piece piece;
      piece.delay_ms = std::uint64_t{Next()} * 8;
      std::size_t length = (std::size_t{Next()} << 8 | Next()) % 16000;  // past the 10000 a poll may find waiting
      std::size_t k = Next();
      std::string pattern;
      for (std::size_t j = 0; j < k && !Exhausted(); ++j) pattern.push_back(static_cast<char>(Next()));
      if (pattern.empty()) pattern = "1,2.5,-3\r\n";
      // A piece of length 0 stands as written: "MN" answered with "12" alone.
      piece.bytes = pattern;
      if (length > 0) {
        piece.bytes.reserve(length);
        while (piece.bytes.size() < length)
          piece.bytes.append(piece.bytes, 0, std::min(piece.bytes.size(), length - piece.bytes.size()));
        piece.bytes.resize(length);
      }
      reply.pieces.push_back(std::move(piece));
    }
    return reply;
  }

  void Advance() {
    // A cut at once loses what would have come after it; a cut once taken
    // waits for everything.
    while (!pending_.empty() && pending_.front().at <= virtual_ms &&
           (cut_once_taken_ || pending_.front().at <= cut_at_)) {
      arrived_ += pending_.front().bytes;
      pending_.pop_front();
    }
    // A hung-up line: what was not read is lost with it.
    if (cut_at_ <= virtual_ms && !gone_ && (!cut_once_taken_ || (arrived_.empty() && pending_.empty()))) {
      gone_ = true;
      pending_.clear();
      arrived_.clear();
    }
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  std::deque<Arrival> pending_;
  std::string arrived_;
  std::uint64_t cut_at_ = kNever;
  bool cut_once_taken_ = false;
  bool gone_ = false;
  std::vector<std::string> commands_;
  std::string read_log_;
};

Instrument& Played() {
  static Instrument instrument;
  return instrument;
}

}  // namespace

// The program's clock and sleeps, on the virtual clock.
namespace os {

std::chrono::steady_clock::time_point Now() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(virtual_ms));
}
void Sleep(std::uint32_t ms) { virtual_ms += ms; }
PreciseSleeps::PreciseSleeps() = default;
PreciseSleeps::~PreciseSleeps() = default;

}  // namespace os

// The serial port, played by the instrument above; only COM3 is there.
namespace serial {

PortNumbers PortNumbers::Now() {
  std::vector<std::string> paths(kMaxPortNumber);
  paths[kPlayedNumber - 1] = kPlayedPort;
  return PortNumbers(std::move(paths));
}
std::string PortNumbers::DeviceOf(int) const { return {}; }
std::string PortNumbers::GroupOf(int) const { return {}; }
bool PortNumbers::Choose(const std::string&, std::string*) { return false; }
std::vector<PortNumbers::Present> PortNumbers::PresentPorts() const { return {}; }

struct SerialPort::State {
  bool open = false;
};

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}
SerialPort::~SerialPort() = default;

OpenResult SerialPort::Open(const std::string& path, const LineSettings&) {
  if (state_->open) return OpenResult::kAlreadyOpen;
  if (path != kPlayedPort) return OpenResult::kNotThere;
  state_->open = true;
  Played().Opened();
  return OpenResult::kOpened;
}
bool SerialPort::IsOpen() const { return state_->open; }
// The played line keeps its settings.
LineCheck SerialPort::CheckLine() { return state_->open ? LineCheck::kAsSet : LineCheck::kUnknown; }
bool SerialPort::BytesWaiting(std::uint32_t* count) {
  *count = 0;
  if (!state_->open || Played().gone()) return false;
  *count = Played().Waiting();
  return true;
}
std::uint32_t SerialPort::Read(void* bytes, std::uint32_t count) {
  if (!state_->open || Played().gone()) return 0;
  return Played().Take(static_cast<char*>(bytes), count);
}
// Nothing there: the played time moves on by the wait, as a poll would.
Arrival SerialPort::ReadArrived(void* bytes, std::uint32_t most, std::uint32_t wait_ms) {
  Arrival arrival;
  if (!state_->open) return arrival;
  if (!Played().gone() && Played().Waiting() == 0 && wait_ms > 0) Played().Wait(wait_ms);
  if (Played().gone()) {
    arrival.device_gone = true;
    return arrival;
  }
  std::uint32_t waiting = Played().Waiting();
  arrival.count = Played().Take(static_cast<char*>(bytes), waiting < most ? waiting : most);
  return arrival;
}
bool SerialPort::Write(const void* bytes, std::uint32_t count) {
  if (!state_->open || Played().gone()) return false;
  Played().Command(std::string(static_cast<const char*>(bytes), count));
  return true;
}
void SerialPort::DiscardInput() {
  if (state_->open) Played().Discard();
}
void SerialPort::Close() { state_->open = false; }
std::string SerialPort::LastErrorText() const { return "played"; }

}  // namespace serial

namespace {

// The window as the jobs see it, keeping only what is checked: a scan sets
// the status line 254 times, and each costs.
class FuzzWindow : public InstrumentWindow {
 public:
  explicit FuzzWindow(SerialLink& link) : link_(link) { link.ReportTo(this); }
  ~FuzzWindow() override { link_.ReportTo(nullptr); }
  FuzzWindow(const FuzzWindow&) = delete;
  FuzzWindow& operator=(const FuzzWindow&) = delete;

  std::string status;
  std::string count;
  int boxes = 0;
  int pumps = 0;
  int exit_status = -1;  // the program's own end with status 1, once taken
  int end_after_pumps = -1;
  bool poll_on = false;
  BoxAnswer answer = BoxAnswer::kNo;
  std::string save_as;
  std::int32_t memory_positions = 0;

  void SetStatusText(const char* text) override { status.assign(text); }
  void SetLabelText(WindowLabel label, const char* text) override {
    if (label == WindowLabel::kCount) count.assign(text);
  }
  void ShowButton(WindowButton, bool) override {}
  void ShowPortInUse(const std::string&) override {}
  void AnnounceInstrumentState() override {}
  void EnableTimer(WindowTimer timer, bool enabled) override {
    if (timer == WindowTimer::kReceivePoll) poll_on = enabled;
  }
  void PumpEvents() override {
    ++pumps;
    if (poll_on && RunReceivePoll(link_, *this) == PollResult::kTooMuchWaiting) exit_status = 1;
  }
  void RunConnect() override {
    if (ConnectInstrument(link_, *this, &memory_positions) == ConnectResult::kNoCount) exit_status = 1;
  }
  BoxAnswer ShowMessageBox(const char*, const char*, BoxButtons buttons) override {
    ++boxes;
    return buttons == BoxButtons::kYesNo ? answer : BoxAnswer::kOk;
  }
  std::string ChooseSaveFile(const SaveDialogSettings&) override { return save_as; }
  bool EndRequested() const override { return end_after_pumps >= 0 && pumps >= end_after_pumps; }

 private:
  SerialLink& link_;
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

const std::string& OutputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/jobs_fuzz." + std::to_string(getpid()) +
           ".csv";
  }();
  return path;
}

void Save(SerialLink& link, FuzzWindow& window, std::uint8_t how) {
  const std::string& path = OutputPath();
  std::remove(path.c_str());
  // Half the saves replace a file the user had.
  const bool existing = (how & 1) != 0;
  if (existing) std::ofstream(path, std::ios::binary) << "last week";
  // Some are ended by the user after a few pumps, as Exit or a close does.
  window.end_after_pumps = (how & 2) != 0 ? window.pumps + (how >> 2) : -1;
  window.save_as = path;
  window.boxes = 0;
  window.status.clear();  // an end request leaves it as it was
  Instrument& instrument = Played();
  const std::size_t commands_before = instrument.commands().size();
  const std::size_t read_before = instrument.read_log().size();
  DownloadMeasurements(link, window);
  const bool cut_during = instrument.gone();
  window.end_after_pumps = -1;

  const bool sent_ml = instrument.commands().size() > commands_before && instrument.commands().back() == "ML";
  if (!sent_ml) return;
  const std::string read = instrument.read_log().substr(read_before);
  const std::string saved = FileBytes(path);
  std::remove(path.c_str());
  if (read.empty()) {
    Check(saved == (existing ? "last week" : ""), "a download that read nothing changed the file");
  } else {
    Check(StartsWith(read, saved), "the file is no prefix of what the download read");
  }
  if (window.status == "Done.") {
    Check(!read.empty(), "\"Done.\" for a download that read nothing");
    Check(saved == read, "\"Done.\" for a file that lacks bytes the download read");
    // No time passes after the download's last look at the line.
    Check(!cut_during, "\"Done.\" for a download that was cut");
    Check(window.boxes == 0, "\"Done.\" after an error box");
  }
}

void Clear(SerialLink& link, FuzzWindow& window, bool yes) {
  window.answer = yes ? BoxAnswer::kYes : BoxAnswer::kNo;
  const std::size_t before = Played().commands().size();
  EraseMemory(link, window);
  const std::vector<std::string>& commands = Played().commands();
  for (std::size_t i = before; i < commands.size(); ++i)
    if (commands[i] == "ME") Check(yes && i == before, "\"ME\" sent without a Yes, or not first");
}

}  // namespace

// Input: [number of actions][actions...] then the instrument's replies, one
// record per command the reader sends (see Instrument::ReadReply).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t actions = 1 + data[0] % 4;  // a session of a few clicks
  if (size < 1 + actions) return 0;
  std::vector<std::uint8_t> plan(data + 1, data + 1 + actions);
  Played().Reset(data + 1 + actions, size - 1 - actions);
  virtual_ms = 0;

  SerialLink link;
  FuzzWindow window(link);
  for (std::uint8_t action : plan) {
    switch (action % 5) {
      case 0:
        window.RunConnect();
        break;
      case 1:
        Save(link, window, static_cast<std::uint8_t>(action / 5));
        break;
      case 2:
        Clear(link, window, true);
        break;
      case 3:
        Clear(link, window, false);
        break;
      default:
        // Time passes with the receive poll running, as between clicks.
        for (int i = 0; i < 1 + action / 5; ++i) {
          os::Sleep(50);
          window.PumpEvents();
        }
        break;
    }
    Check(link.ReplyLength() < kComBufSize, "the reply ran past its buffer");
    if (window.exit_status == 1) break;  // the program would end here
  }
  // Run with JOBS_FUZZ_TRACE set, a finding (or a seed) tells its story.
  if (std::getenv("JOBS_FUZZ_TRACE") != nullptr) {
    std::fprintf(stderr, "commands:");
    for (const std::string& command : Played().commands())
      std::fprintf(stderr, " [%s]", command == "\r" ? "CR" : command.c_str());
    std::fprintf(stderr, "\nlast status: '%s'; exit status %d; boxes: %d; read %zu bytes; %llu ms\n",
                 window.status.c_str(), window.exit_status, window.boxes, Played().read_log().size(),
                 static_cast<unsigned long long>(virtual_ms));
  }
  for (const std::string& command : Played().commands()) {
    Check(command == "\r" || command == "I" || command == "MN" || command == "ML" || command == "ME",
          "a command outside the protocol");
  }
  return 0;
}
