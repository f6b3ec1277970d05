// The serial port of the programs that link this, played from a script.
#include "tests/support/scripted_serial.h"

#include <string>

#include "serial/serial_port.h"

namespace scripted {

Script& Current() {
  static Script script;
  return script;
}

char ByteAt(unsigned long long i) { return static_cast<char>((i * 13 + i / 251) & 0xFF); }

}  // namespace scripted

namespace serial {

struct SerialPort::State {
  bool open = false;
};

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}
SerialPort::~SerialPort() = default;

OpenResult SerialPort::Open(const std::string& path, const LineSettings&) {
  if (state_->open) return OpenResult::kAlreadyOpen;
  state_->open = path == scripted::kName;
  return state_->open ? OpenResult::kOpened : OpenResult::kNotThere;
}

bool SerialPort::IsOpen() const { return state_->open; }

bool SerialPort::BytesWaiting(std::uint32_t* count) {
  auto& waiting = scripted::Current().waiting;
  *count = 0;
  if (!state_->open) return false;
  if (!waiting.empty()) {
    *count = waiting.front();
    waiting.pop_front();
  }
  return true;
}

std::uint32_t SerialPort::Read(void* bytes, std::uint32_t count) {
  if (!state_->open) return 0;
  scripted::Script& script = scripted::Current();
  script.reads.push_back(count);
  script.read_times.push_back(std::chrono::steady_clock::now());
  char* out = static_cast<char*>(bytes);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = scripted::ByteAt(script.produced++);
  return count;
}

// The script's next count is what has arrived, and what a read leaves of it
// waits for the next; a wait changes nothing.
Arrival SerialPort::ReadArrived(void* bytes, std::uint32_t most, std::uint32_t) {
  Arrival arrival;
  std::uint32_t waiting = 0;
  arrival.device_gone = !BytesWaiting(&waiting);
  if (waiting == 0) return arrival;
  arrival.count = Read(bytes, waiting < most ? waiting : most);
  if (waiting > arrival.count) scripted::Current().waiting.push_front(waiting - arrival.count);
  return arrival;
}

bool SerialPort::Write(const void*, std::uint32_t) { return state_->open; }
LineCheck SerialPort::CheckLine() { return state_->open ? LineCheck::kAsSet : LineCheck::kUnknown; }
void SerialPort::DiscardInput() {}
void SerialPort::Close() { state_->open = false; }
std::string SerialPort::LastErrorText() const { return "scripted"; }

}  // namespace serial
