#include "sim/instrument_model.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr const char* kPrompt = "\r\n>";
constexpr const char* kIdentification = "Duriraz Pro Q7/M Mux-test, firmware 2.14, serial 0417\r\n>";

std::string MeasurementLine(int position) {
  char line[96];
  // Positions are 15 minutes apart, so 96 of them fill a day: position 100 falls on day 2 at
  // 01:00, with the value 17.000.
  int day = 1 + (position / 96) % 28;
  int minutes = (position * 15) % (24 * 60);
  double value = 10.0 + (position * 37 % 1000) / 100.0;
  std::snprintf(line, sizeof line, "%d,2026-11-%02d %02d:%02d:00,%.3f,mm,%s\r\n", position, day, minutes / 60,
                minutes % 60, value, position % 17 == 0 ? "LIMIT" : "OK");
  return line;
}

}  // namespace

std::string MeasurementCsv(int positions) {
  std::string csv;
  for (int p = 1; p <= positions; ++p) csv += MeasurementLine(p);
  return csv;
}

std::string CsvOfSize(size_t size) {
  std::string csv;
  // The last line overshoots the size by less than the 96 bytes added here, so the string need not
  // grow again.
  csv.reserve(size + 96);
  for (int p = 1; csv.size() < size; ++p) csv += MeasurementLine(p);
  csv.resize(size);
  return csv;
}

std::string BinaryOfSize(size_t size) {
  std::string bytes(size, '\0');
  // As 7 is odd, a full block of 256 holds every value once. The i / 256 shifts the next block by
  // one: index 0 gives 0, index 256 gives 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

InstrumentModel::InstrumentModel(InstrumentOptions options)
    : options_(std::move(options)), count_(options_.memory_count) {
  // The flag decides, not the text, so a stream given as empty stays empty.
  stream_ = options_.stream_given ? options_.stream : MeasurementCsv(count_);
  flood_ = CsvOfSize(options_.flood_bytes);
}

std::vector<Output> InstrumentModel::Receive(std::string_view bytes, std::vector<Command>* commands) {
  std::vector<Output> out;
  if (options_.echo && !bytes.empty()) out.push_back({std::string(bytes)});
  for (char c : bytes) {
    pending_ += c;
    // Commands come without terminator: after "M" the second byte decides.
    // Anything else is one command, understood or not (a real instrument
    // ignores what it does not understand).
    if (pending_ == "M") continue;
    std::string command = std::move(pending_);
    // A moved-from string has unspecified contents, so it is emptied before the next command
    // begins.
    pending_.clear();
    if (commands) commands->push_back({command});
    if (options_.silent || options_.echo) continue;
    for (Output& o : Answer(command)) out.push_back(std::move(o));
    if (!options_.reply_tail_on.empty() && command == options_.reply_tail_on)
      out.push_back({options_.reply_tail, options_.reply_tail_ms});
  }
  return out;
}

std::string InstrumentModel::CountReply() const {
  if (!options_.count_reply.empty()) return options_.count_reply;
  std::string number = std::to_string(count_);
  switch (options_.count_style) {
    case CountStyle::kPlain:
      return number + kPrompt;
    case CountStyle::kLeadingBlank:
      return " " + number + kPrompt;
    case CountStyle::kLetterFirst:
      return "E" + number + kPrompt;
    case CountStyle::kOversized:
      return number + std::string(options_.oversized_bytes, 'x') + kPrompt;
  }
  return number;
}

std::vector<Output> InstrumentModel::StreamOutputs() const {
  std::vector<Output> out;
  std::string_view rest = stream_;
  size_t cut = std::min(options_.unplug_after, rest.size());
  if (options_.unplug_after != kNever) rest = rest.substr(0, cut);
  if (options_.pause_at < rest.size()) {
    out.push_back({std::string(rest.substr(0, options_.pause_at))});
    out.push_back({std::string(rest.substr(options_.pause_at)), options_.pause_ms});
  } else {
    out.push_back({std::string(rest)});
  }
  if (options_.unplug_after != kNever) out.back().unplug_after = true;
  if (options_.burst_bytes == 0) return out;
  std::vector<Output> bursts;
  for (const Output& piece : out) {
    for (size_t at = 0; at < piece.bytes.size(); at += options_.burst_bytes)
      bursts.push_back(
          {piece.bytes.substr(at, options_.burst_bytes), at == 0 ? piece.delay_before_ms : options_.burst_gap_ms});
  }
  if (bursts.empty()) return out;
  bursts.back().unplug_after = out.back().unplug_after;
  return bursts;
}

std::vector<Output> InstrumentModel::Answer(const std::string& command) {
  // Tested first, so the command does nothing but cut: "ME" named here would not erase.
  if (!options_.unplug_on.empty() && command == options_.unplug_on) return {{"", 0, true}};
  if (command == "\r") return {{kPrompt}};
  if (command == "I") return {{options_.no_identification ? std::string("?\r\n>") : std::string(kIdentification)}};
  if (command == "MN") {
    int delay = erased_ && options_.count_delay_after_erase_ms >= 0 ? options_.count_delay_after_erase_ms
                                                                    : options_.count_delay_ms;
    std::vector<Output> out{{CountReply(), delay}};
    if (options_.flood_bytes > 0 && !flooded_) {
      flooded_ = true;
      out.push_back({flood_, 300});
    }
    return out;
  }
  if (command == "ML") return StreamOutputs();
  if (command == "ME") {
    count_ = 0;
    stream_.clear();
    erased_ = true;
    return {{options_.erase_reply}};
  }
  return {};
}

}  // namespace sim
