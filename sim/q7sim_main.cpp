// q7sim: simulated instruments on pseudo-terminals, reached through links
// DIR/comN, for trying the reader without hardware.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/pty_device.h"

namespace {

// The figures in this text are typed in, not taken from the code. The defaults 25 and 45000 of
// InstrumentOptions, the 300 ms before the flood, kMaxMemoryCount and the line rate (19200 / 11 =
// 1745) have to be changed here too.
constexpr const char* kUsage = R"(usage: q7sim --dir DIR --com N [options]

Serves a simulated instrument on a pseudo-terminal linked as DIR/comN until
SIGINT or SIGTERM, then removes the links, and the folders it made for them.
Run the reader with Q7READER_PORT_DIR=DIR to make it look there.

  --dir DIR             folder for the comN links (required; made if missing,
                        and removed at the end when it was made and is empty)
  --com N               COM number of the instrument (required)
  --count N             memory positions reported by "MN" (default 25, at most 1000000)
  --stream-size N       "ML" sends N bytes of CSV lines instead of one per position
  --stream-binary N     "ML" sends N bytes cycling through all byte values
  --stream-file FILE    "ML" sends the bytes of FILE
  --fast                send as fast as the pty takes bytes (default: 1745 bytes/s,
                        the real 19200 baud 8N2 line)
  --silent              a device that never answers
  --echo                a device that echoes what it receives, and nothing else
  --no-ident            prompts, but does not identify itself
  --count-delay MS      answer "MN" only after MS milliseconds
  --count-style STYLE   plain, blank (" 25"), letter ("E25") or oversized
                        (the number followed by --oversized-bytes of text)
  --oversized-bytes N   text after the number for --count-style oversized (45000)
  --pause-at OFFSET     stop the stream at OFFSET for --pause-ms milliseconds
  --pause-ms MS
  --unplug-after N      cut the line (close the pty) after N stream bytes were read
  --flood N             send N bytes unasked, 300 ms after the first count reply
  --unplug-on CMD       cut the line when CMD (CR, I or MN) comes, instead of answering
  --erase-reply TEXT    what "ME" answers (default CR LF '>')
  --silent-com N        a further, silent device as comN (repeatable)
  --log FILE            append each command received, with its time, to FILE,
                        a line as each command comes
  --help                this text
  --version             the version
)";

// One line, as a terminal user expects; --help has the rest.
[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "q7sim: " << problem << " (q7sim --help lists the options)\n";
  // Reached only while the options are parsed, before any device or link exists, so leaving
  // without unwinding the stack loses nothing.
  std::exit(2);
}

// The number `text` gives `option`, from `least` to `most`; refused with
// the option named otherwise: not a number, or one out of its range (with
// `too_large` said when it is past the top).
long long Number(const std::string& text, const std::string& option, long long least = 0,
                 long long most = std::numeric_limits<long long>::max(), const std::string& too_large = "") {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') Usage(option + " needs a number, not '" + text + "'");
  if (errno == ERANGE || value < least || value > most) {
    std::string range = most == std::numeric_limits<long long>::max()
                            ? std::to_string(least) + " or more"
                            : std::to_string(least) + " ... " + std::to_string(most);
    Usage(option + " " + text + " is out of range (" + range + ")" + (value > most ? too_large : ""));
  }
  return value;
}

std::string Printable(const std::string& command) {
  std::string out;
  for (char byte : command) {
    // char may be signed, and byte 255 would then come out as "<-1>" instead of "<255>". A line
    // feed becomes "<10>", which keeps a command on one line of the log.
    auto c = static_cast<unsigned char>(byte);
    if (c == '\r')
      out += "<CR>";
    else if (c < 32 || c > 126)
      out += "<" + std::to_string(c) + ">";
    else
      out += static_cast<char>(c);
  }
  return out;
}

struct Settings {
  std::string dir;
  // Zero lies outside 1 to 255, so Parse can tell that --com was not given.
  int com = 0;
  sim::DeviceOptions device;
  std::vector<int> silent_coms;
  std::string log;
};

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Usage("cannot read " + path);
  std::ostringstream bytes;
  // For an empty file this sets the fail bit of the string stream, but str() still returns the
  // empty text, so an empty FILE gives an empty download.
  bytes << file.rdbuf();
  return bytes.str();
}

sim::CountStyle CountStyleNamed(const std::string& style) {
  if (style == "plain") return sim::CountStyle::kPlain;
  if (style == "blank") return sim::CountStyle::kLeadingBlank;
  if (style == "letter") return sim::CountStyle::kLetterFirst;
  if (style == "oversized") return sim::CountStyle::kOversized;
  Usage("unknown count style " + style);
}

// An option: its name, whether it takes a value, and what it sets.
struct Option {
  const char* name;
  bool takes_value;
  // The value is empty for an option that takes none. The option's name is passed along for the
  // error text.
  std::function<void(Settings&, const std::string& value, const std::string& option)> apply;
};

int Int(const std::string& value, const std::string& option) {
  return static_cast<int>(Number(value, option, 0, std::numeric_limits<int>::max()));
}

// A COM number, as the reader numbers its ports.
int ComNumber(const std::string& value, const std::string& option) {
  return static_cast<int>(Number(value, option, 1, 255));
}

// The simulated memory: one CSV line per position is made ahead, so a count
// beyond this would take gigabytes before the first answer.
constexpr int kMaxMemoryCount = 1000000;

int MemoryCount(const std::string& value, const std::string& option) {
  return static_cast<int>(Number(value, option, 0, kMaxMemoryCount,
                                 ": the positions are made ahead, about 30 bytes each; --stream-size gives a "
                                 "longer download"));
}
size_t Size(const std::string& value, const std::string& option) { return static_cast<size_t>(Number(value, option)); }

void GiveStream(Settings& s, std::string stream) {
  s.device.instrument.stream = std::move(stream);
  // Makes even an empty text count as given. The three stream options all end here, so the last
  // one on the command line wins.
  s.device.instrument.stream_given = true;
}

const std::vector<Option>& Options() {
  using V = const std::string&;
  static const std::vector<Option> options = {
      {"--help", false, [](Settings&, V, V) { std::cout << kUsage, std::exit(0); }},
      {"--version", false, [](Settings&, V, V) { std::cout << "q7sim " Q7_VERSION "\n", std::exit(0); }},
      {"--dir", true, [](Settings& s, V v, V) { s.dir = v; }},
      {"--com", true, [](Settings& s, V v, V o) { s.com = ComNumber(v, o); }},
      {"--count", true, [](Settings& s, V v, V o) { s.device.instrument.memory_count = MemoryCount(v, o); }},
      {"--stream-size", true, [](Settings& s, V v, V o) { GiveStream(s, sim::CsvOfSize(Size(v, o))); }},
      {"--stream-binary", true, [](Settings& s, V v, V o) { GiveStream(s, sim::BinaryOfSize(Size(v, o))); }},
      {"--stream-file", true, [](Settings& s, V v, V) { GiveStream(s, FileBytes(v)); }},
      {"--fast", false, [](Settings& s, V, V) { s.device.fast = true; }},
      {"--silent", false, [](Settings& s, V, V) { s.device.instrument.silent = true; }},
      {"--echo", false, [](Settings& s, V, V) { s.device.instrument.echo = true; }},
      {"--no-ident", false, [](Settings& s, V, V) { s.device.instrument.no_identification = true; }},
      {"--count-delay", true, [](Settings& s, V v, V o) { s.device.instrument.count_delay_ms = Int(v, o); }},
      {"--count-style", true, [](Settings& s, V v, V) { s.device.instrument.count_style = CountStyleNamed(v); }},
      {"--oversized-bytes", true, [](Settings& s, V v, V o) { s.device.instrument.oversized_bytes = Size(v, o); }},
      {"--pause-at", true, [](Settings& s, V v, V o) { s.device.instrument.pause_at = Size(v, o); }},
      {"--pause-ms", true, [](Settings& s, V v, V o) { s.device.instrument.pause_ms = Int(v, o); }},
      {"--unplug-after", true, [](Settings& s, V v, V o) { s.device.instrument.unplug_after = Size(v, o); }},
      {"--flood", true, [](Settings& s, V v, V o) { s.device.instrument.flood_bytes = Size(v, o); }},
      {"--unplug-on", true, [](Settings& s, V v, V) { s.device.instrument.unplug_on = v == "CR" ? "\r" : v; }},
      {"--erase-reply", true, [](Settings& s, V v, V) { s.device.instrument.erase_reply = v; }},
      {"--silent-com", true, [](Settings& s, V v, V o) { s.silent_coms.push_back(ComNumber(v, o)); }},
      {"--log", true, [](Settings& s, V v, V) { s.log = v; }},
  };
  return options;
}

Settings Parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const auto& options = Options();
    auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) { return arg == o.name; });
    if (option == options.end()) Usage("unknown option " + arg);
    std::string value;
    if (option->takes_value) {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      value = argv[++i];
    }
    option->apply(s, value, arg);
  }
  if (s.dir.empty() && s.com == 0) Usage("--dir and --com are required");
  if (s.dir.empty()) Usage("--dir is required");
  if (s.com == 0) Usage("--com is required");
  for (int c : s.silent_coms)
    if (c == s.com) Usage("--silent-com " + std::to_string(c) + " is the instrument's own --com");
  return s;
}

// The folders made for --dir, removed when q7sim ends: only those that were
// not there before, deepest first, and only while empty (a file the user
// put there keeps its folder).
class MadeFolders {
 public:
  // Makes `dir` and what is missing above it; false, with the reason in
  // *error, when it cannot.
  bool Make(const std::string& dir, std::error_code* error) {
    namespace fs = std::filesystem;
    fs::path path = dir;
    if (path.filename().empty()) path = path.parent_path();  // a trailing slash
    // A link, even one that leads nowhere, is there: never taken for a folder made.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
      std::error_code not_there;  // set for a path that is not there, too
      if (fs::symlink_status(p, not_there).type() != fs::file_type::not_found) break;
      made_.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(path, *error);
    return !*error;
  }
  ~MadeFolders() {
    for (const std::filesystem::path& folder : made_) {
      std::error_code not_empty;
      std::filesystem::remove(folder, not_empty);
    }
  }

 private:
  std::vector<std::filesystem::path> made_;  // deepest first
};

// The instrument's log, written as each command comes, a whole line at a
// time; none without --log.
class CommandLog {
 public:
  explicit CommandLog(const std::string& path) : path_(path) {
    if (!path.empty()) file_.open(path, std::ios::app);
  }
  bool ok() const { return path_.empty() || file_.good(); }
  bool wanted() const { return !path_.empty(); }
  // Writes the entries that came since the last call.
  void WriteNew(const sim::PtyDevice& device) {
    if (path_.empty()) return;
    std::vector<sim::LogEntry> log = device.Log();
    for (; written_ < log.size(); ++written_)
      file_ << log[written_].seconds << ' ' << Printable(log[written_].command) << '\n' << std::flush;
  }

 private:
  std::string path_;
  std::ofstream file_;
  std::size_t written_ = 0;
};

// How often the log looks for new commands: a line shows this soon after
// its command.
constexpr long kLogLookNs = 20'000'000;

// Waits for SIGINT or SIGTERM, writing the log as it goes.
void ServeUntilStopped(const sigset_t& stop_signals, const sim::PtyDevice& instrument, CommandLog& log) {
  if (!log.wanted()) {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    return;
  }
  const timespec look{0, kLogLookNs};
  while (sigtimedwait(&stop_signals, nullptr, &look) < 0) log.WriteNew(instrument);
  log.WriteNew(instrument);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings = Parse(argc, argv);
  // Signals are taken with sigwait below, not by handlers.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // A folder that is not there yet is made, as the README's example needs;
  // declared before the devices, so that it goes after their links.
  MadeFolders folders;
  std::error_code made;
  if (!folders.Make(settings.dir, &made)) {
    std::fprintf(stderr, "q7sim: cannot make the folder %s for --dir: %s\n", settings.dir.c_str(),
                 made.message().c_str());
    return 1;
  }
  CommandLog log(settings.log);
  if (!log.ok()) {
    std::fprintf(stderr, "q7sim: cannot write the log %s for --log: %s\n", settings.log.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<std::unique_ptr<sim::PtyDevice>> devices;
  try {
    auto link = [&](int com) { return settings.dir + "/com" + std::to_string(com); };
    devices.push_back(std::make_unique<sim::PtyDevice>(settings.device));
    devices.back()->LinkAs(link(settings.com));
    for (int com : settings.silent_coms) {
      sim::DeviceOptions silent;
      silent.instrument.silent = true;
      devices.push_back(std::make_unique<sim::PtyDevice>(silent));
      devices.back()->LinkAs(link(com));
    }
    std::printf("q7sim: ready: instrument on %s (%s), %d memory positions\n", link(settings.com).c_str(),
                devices.front()->Path().c_str(), devices.front()->MemoryCount());
    for (size_t i = 1; i < devices.size(); ++i)
      std::printf("q7sim: ready: silent device on %s\n", link(settings.silent_coms[i - 1]).c_str());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "q7sim: %s\n", e.what());
    return 1;
  }

  ServeUntilStopped(stop_signals, *devices.front(), log);
  devices.clear();
  return 0;
}
