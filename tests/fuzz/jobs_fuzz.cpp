// The jobs (Connect, Save to file, Clear) against an instrument that answers
// anything, in any chunking and timing, played from the fuzzer's input. Time
// is virtual: the program's sleeps, its clock and the port's waits move one
// clock, so that a session of minutes runs in microseconds.
//
// Two fakes, named as such, take the place of real parts that cannot do
// this: the program's clock (defined here, so that the linker takes no real
// sleep) and the serial port (the tests' scripted port, played by the
// instrument below: no real line answers anything at any virtual moment).
// The COM numbers are the real ones, from a port folder that names COM3.
//
// What must hold, whatever the instrument does: no crash and no access out of
// bounds (the sanitizers); only the protocol's commands are sent, and "ME"
// only after Yes; the file holds a prefix of what the download read, and an
// existing file keeps its content until the first byte; "Done." only for a
// download that read bytes, kept them all and was not cut; a count in its
// shape (white space, a sign, digits, in pieces) is read whole where it came
// whole within the wait, never taken for none once its digits came within
// it, and never shown cut short while they were still coming.
#include <unistd.h>

#include <algorithm>
#include <climits>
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
#include "tests/support/scripted_serial.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "jobs_fuzz: %s\n", what);
  std::abort();
}

// The one clock, in milliseconds.
std::uint64_t virtual_ms = 0;

// The port folder whose COM3 is the instrument (never made: only the names
// matter to the scripted port).
const std::string& PortFolder() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/jobs_fuzz.ports." + std::to_string(getpid());
  }();
  return path;
}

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
  bool count_shaped = false;    // white space, a sign, digits and an end, in pieces
};

// The last "MN" and what answered it, as the checks of the count need it.
struct CountAsked {
  std::uint64_t sent_ms = 0;
  std::vector<std::uint64_t> arrivals;  // each piece's moment, in order
  Reply reply;
  bool clean = false;  // nothing else on its way, no cut: the reply alone arrives
};

// What the instrument does, taken from the input as commands come.
class Instrument : public scripted::Line {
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
    count_asked_ = CountAsked{};
  }

  // Input bytes, read as far as they go; 0 after the end.
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool Exhausted() const { return at_ >= size_; }

  bool Open(const std::string& path) override {
    static const std::string com3 = PortFolder() + "/com3";
    if (path != com3) return false;
    // A pulled cable plugged in again: nothing of before is on the line.
    gone_ = false;
    cut_at_ = kNever;
    cut_once_taken_ = false;
    pending_.clear();
    arrived_.clear();
    return true;
  }
  bool Gone() override {
    Advance();
    return gone_;
  }

  void Receive(const char* bytes, std::uint32_t count) override {
    std::string text(bytes, count);
    commands_.push_back(text);
    const bool quiet_line = pending_.empty() && cut_at_ == kNever;
    Reply reply = ReadReply(text == "MN");
    if (text == "MN") count_asked_ = CountAsked{virtual_ms, {}, reply, quiet_line && !reply.cut_after};
    std::uint64_t at = virtual_ms;
    for (Piece& piece : reply.pieces) {
      at += piece.delay_ms;
      if (text == "MN") count_asked_.arrivals.push_back(at);
      pending_.push_back({at, std::move(piece.bytes)});
    }
    if (reply.cut_after) {
      cut_at_ = std::min(cut_at_, at);
      cut_once_taken_ = reply.cut_once_taken;
    }
  }

  std::uint32_t Waiting() override {
    Advance();
    return static_cast<std::uint32_t>(arrived_.size());
  }
  std::uint32_t Take(char* out, std::uint32_t count) override {
    Advance();
    std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(arrived_.size()));
    std::memcpy(out, arrived_.data(), n);
    read_log_.append(arrived_, 0, n);
    arrived_.erase(0, n);
    return n;
  }
  void Discard() override {
    Advance();
    arrived_.clear();
  }
  // The wait ends when something arrives, the line is cut, or its time is up.
  void Wait(std::uint32_t ms) override {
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
  const CountAsked& count_asked() const { return count_asked_; }

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  struct Arrival {
    std::uint64_t at;
    std::string bytes;
  };

  // [flags: pieces in bits 0-2; bit 3 a count's shape instead (only for
  // "MN"); bit 7 the line cut after the last, bit 6 only once what arrived
  // was read] then per piece [delay in 8 ms steps][length, two bytes][k][k
  // bytes, repeated to the length].
  Reply ReadReply(bool count) {
    Reply reply;
    if (Exhausted()) return reply;  // a silent instrument from here on
    std::uint8_t flags = Next();
    reply.cut_after = (flags & 0x80) != 0;
    reply.cut_once_taken = (flags & 0x40) != 0;
    if (count && (flags & 0x08) != 0) {
      CountShape(&reply);
      return reply;
    }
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

  // A count as an instrument may send it: [form][digits][first delay][pace,
  // in 8 ms steps] then the digits. The form's bits 0-1 pick the white space
  // before it, 2-3 the sign, 4-5 what ends it (nothing, a line break and the
  // prompt, words, a line break alone); bit 6 sends what comes before the
  // digits alone, bit 7 the digits in one piece (else one a piece).
  void CountShape(Reply* reply) {
    static const char* const kLeads[] = {"", " ", "\t", "\r\n"};
    static const char* const kSigns[] = {"", "+", "-", ""};
    static const char* const kEnds[] = {"", "\r\nQ7>", " positions\r\n>", "\r\n"};
    const std::uint8_t form = Next();
    const int digits = 1 + Next() % 10;
    const std::uint64_t first = std::uint64_t{Next()} * 8, pace = std::uint64_t{Next()} * 8;
    reply->count_shaped = true;
    const std::string before = std::string(kLeads[form & 3]) + kSigns[(form >> 2) & 3];
    std::string number;
    for (int i = 0; i < digits; ++i) number.push_back(static_cast<char>('0' + Next() % 10));
    std::vector<std::string> parts;
    if ((form & 0x40) != 0 && !before.empty()) parts.push_back(before);
    const std::string lead = parts.empty() ? before : std::string();
    if ((form & 0x80) != 0) {
      parts.push_back(lead + number);
    } else {
      for (int i = 0; i < digits; ++i) parts.push_back((i == 0 ? lead : std::string()) + number[i]);
    }
    for (std::string& part : parts) reply->pieces.push_back({reply->pieces.empty() ? first : pace, std::move(part)});
    const std::string end = kEnds[(form >> 4) & 3];
    if (!end.empty()) reply->pieces.push_back({pace, end});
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
  CountAsked count_asked_;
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

namespace {

// The reader looks at the count reply 200 ms after "MN" and, while it may
// still become a number, every 50 ms up to 500 ms more.
constexpr std::uint64_t kFirstLookMs = 200, kLastLookMs = 700;

// What Connect must have made of a count in its shape, judged by what the
// instrument sent and when: read whole when it came whole within the wait;
// never taken for none once its digits came within the wait; shown cut short
// only across a silence of the whole wait.
void CheckCount(const CountAsked& asked, ConnectResult result, std::int32_t shown) {
  // Its first piece after the first look is no reply (as with no shape), and
  // bytes of another reply may have mixed in.
  if (!asked.reply.count_shaped || !asked.clean || asked.arrivals.empty()) return;
  if (asked.arrivals.front() > asked.sent_ms + kFirstLookMs) return;
  std::string whole;
  std::uint64_t first_digit = ~std::uint64_t{0};
  for (std::size_t i = 0; i < asked.reply.pieces.size(); ++i) {
    const std::string& bytes = asked.reply.pieces[i].bytes;
    if (first_digit == ~std::uint64_t{0} && bytes.find_first_of("0123456789") != std::string::npos)
      first_digit = asked.arrivals[i];
    whole += bytes;
  }
  char* end = nullptr;
  long long number = std::strtoll(whole.c_str(), &end, 10);
  number = std::clamp<long long>(number, INT32_MIN, INT32_MAX);
  const bool ended = *end != '\0';
  const std::uint64_t last_look = asked.sent_ms + kLastLookMs;
  if (ended && asked.arrivals.back() <= last_look)
    Check(result == ConnectResult::kConnected && shown == number,
          "a count that came whole within the wait was not read whole");
  if (first_digit <= last_look)
    Check(result != ConnectResult::kNoCount, "the firmware exit for a count that came within the wait");
  if (result == ConnectResult::kConnected && shown != number) {
    for (std::uint64_t at : asked.arrivals)
      Check(at <= asked.sent_ms + kFirstLookMs || at > last_look,
            "a count shown cut short while its digits still came");
  }
}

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
    const std::size_t before = Played().commands().size();
    const ConnectResult result = ConnectInstrument(link_, *this, &memory_positions);
    if (result == ConnectResult::kNoCount) exit_status = 1;
    const std::vector<std::string>& commands = Played().commands();
    if (commands.size() > before && commands.back() == "MN")
      CheckCount(Played().count_asked(), result, memory_positions);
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
  const bool cut_during = instrument.Gone();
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
// The port folder names the instrument's port; the scripted port plays it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("Q7READER_PORT_DIR", PortFolder().c_str(), 1);
  scripted::Play(&Played());
  return 0;
}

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
  // What the run kept is let go within it: a run that frees less than it
  // took has libFuzzer look for leaks, which costs more than the run.
  Played().Reset(nullptr, 0);
  return 0;
}
