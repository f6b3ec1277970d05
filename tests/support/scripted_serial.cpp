// The serial port of the programs that link this, played by a scripted line.
#include "tests/support/scripted_serial.h"

#include <string>

#include "serial/serial_port.h"

namespace scripted {

namespace {

Line* played = nullptr;

Line& Played() { return played != nullptr ? *played : Current(); }

}  // namespace

void Play(Line* line) { played = line; }

Script& Current() {
  static Script script;
  return script;
}

char ByteAt(unsigned long long i) { return static_cast<char>((i * 13 + i / 251) & 0xFF); }

std::uint32_t Script::Waiting() {
  if (waiting.empty()) return 0;
  std::uint32_t count = waiting.front();
  waiting.pop_front();
  return count;
}

// Any count asked for is handed out: the script's counts alone say what is
// there.
std::uint32_t Script::Take(char* bytes, std::uint32_t count) {
  reads.push_back(count);
  read_times.push_back(std::chrono::steady_clock::now());
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = ByteAt(produced++);
  return count;
}

}  // namespace scripted

namespace serial {

struct SerialPort::State {
  bool open = false;
};

namespace {

// Open, and its device still there.
bool Live(bool open) { return open && !scripted::Played().Gone(); }

}  // namespace

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}
SerialPort::~SerialPort() = default;

OpenResult SerialPort::Open(const std::string& path, const LineSettings&) {
  if (state_->open) return OpenResult::kAlreadyOpen;
  state_->open = scripted::Played().Open(path);
  return state_->open ? OpenResult::kOpened : OpenResult::kNotThere;
}

bool SerialPort::IsOpen() const { return state_->open; }

bool SerialPort::BytesWaiting(std::uint32_t* count) {
  *count = 0;
  if (!Live(state_->open)) return false;
  *count = scripted::Played().Waiting();
  return true;
}

std::uint32_t SerialPort::Read(void* bytes, std::uint32_t count) {
  if (!Live(state_->open)) return 0;
  return scripted::Played().Take(static_cast<char*>(bytes), count);
}

// What a look finds waiting is what has arrived; on a quiet line the line
// is told of the wait, and looked at again.
Arrival SerialPort::ReadArrived(void* bytes, std::uint32_t most, std::uint32_t wait_ms) {
  Arrival arrival;
  std::uint32_t waiting = 0;
  if (BytesWaiting(&waiting) && waiting == 0 && wait_ms > 0) {
    scripted::Played().Wait(wait_ms);
    BytesWaiting(&waiting);
  }
  if (!Live(state_->open)) {
    arrival.device_gone = true;
    return arrival;
  }
  if (waiting == 0) return arrival;
  arrival.count = Read(bytes, waiting < most ? waiting : most);
  if (waiting > arrival.count) scripted::Played().Leave(waiting - arrival.count);
  return arrival;
}

bool SerialPort::Write(const void* bytes, std::uint32_t count) {
  if (!Live(state_->open)) return false;
  scripted::Played().Receive(static_cast<const char*>(bytes), count);
  return true;
}

LineCheck SerialPort::CheckLine() { return state_->open ? LineCheck::kAsSet : LineCheck::kUnknown; }

void SerialPort::DiscardInput() {
  if (state_->open) scripted::Played().Discard();
}

void SerialPort::Close() { state_->open = false; }

std::string SerialPort::LastErrorText() const { return "scripted"; }

}  // namespace serial
