// q7sim: simulated instruments on pseudo-terminals, reached through links
// DIR/comN, for trying the reader without hardware.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/pty_device.h"

namespace {

constexpr const char* kUsage = R"(usage: q7sim --dir DIR --com N [options]

Serves a simulated instrument on a pseudo-terminal linked as DIR/comN until
SIGINT or SIGTERM, then removes the links. Run the reader with
Q7READER_PORT_DIR=DIR to make it look there.

  --dir DIR             folder for the comN links (required)
  --com N               COM number of the instrument (required)
  --count N             memory positions reported by "MN" (default 25)
  --stream-size N       "ML" sends N bytes of CSV lines instead of one per position
  --stream-binary N     "ML" sends N bytes cycling through all byte values
  --stream-file FILE    "ML" sends the bytes of FILE
  --fast                send as fast as the pty takes bytes (default: 1745 bytes/s,
                        the real 19200 baud 8N2 line)
  --burst               alias of --fast: the whole stream goes out in one go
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
  --log FILE            append each command received, with its time, to FILE
  --help                this text
  --version             the version
)";

// One line, as a terminal user expects; --help has the rest.
[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "q7sim: " << problem << " (q7sim --help lists the options)\n";
  std::exit(2);
}

long long Number(const std::string& text, const std::string& option) {
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0) Usage(option + " needs a number, not '" + text + "'");
  return value;
}

std::string Printable(const std::string& command) {
  std::string out;
  for (unsigned char c : command) {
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
  int com = 0;
  sim::DeviceOptions device;
  std::vector<int> silent_coms;
  std::string log;
};

Settings Parse(int argc, char** argv) {
  Settings s;
  sim::InstrumentOptions& in = s.device.instrument;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "q7sim " Q7_VERSION "\n";
      std::exit(0);
    } else if (arg == "--dir")
      s.dir = value();
    else if (arg == "--com")
      s.com = static_cast<int>(Number(value(), arg));
    else if (arg == "--count")
      in.memory_count = static_cast<int>(Number(value(), arg));
    else if (arg == "--stream-size") {
      in.stream = sim::CsvOfSize(static_cast<size_t>(Number(value(), arg)));
      in.stream_given = true;
    } else if (arg == "--stream-binary") {
      in.stream = sim::BinaryOfSize(static_cast<size_t>(Number(value(), arg)));
      in.stream_given = true;
    } else if (arg == "--stream-file") {
      std::string path = value();
      std::ifstream file(path, std::ios::binary);
      if (!file) Usage("cannot read " + path);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      in.stream = bytes.str();
      in.stream_given = true;
    } else if (arg == "--fast" || arg == "--burst")
      s.device.fast = true;
    else if (arg == "--silent")
      in.silent = true;
    else if (arg == "--echo")
      in.echo = true;
    else if (arg == "--no-ident")
      in.no_identification = true;
    else if (arg == "--count-delay")
      in.count_delay_ms = static_cast<int>(Number(value(), arg));
    else if (arg == "--count-style") {
      std::string style = value();
      if (style == "plain")
        in.count_style = sim::CountStyle::kPlain;
      else if (style == "blank")
        in.count_style = sim::CountStyle::kLeadingBlank;
      else if (style == "letter")
        in.count_style = sim::CountStyle::kLetterFirst;
      else if (style == "oversized")
        in.count_style = sim::CountStyle::kOversized;
      else
        Usage("unknown count style " + style);
    } else if (arg == "--oversized-bytes")
      in.oversized_bytes = static_cast<size_t>(Number(value(), arg));
    else if (arg == "--pause-at")
      in.pause_at = static_cast<size_t>(Number(value(), arg));
    else if (arg == "--pause-ms")
      in.pause_ms = static_cast<int>(Number(value(), arg));
    else if (arg == "--unplug-after")
      in.unplug_after = static_cast<size_t>(Number(value(), arg));
    else if (arg == "--flood")
      in.flood_bytes = static_cast<size_t>(Number(value(), arg));
    else if (arg == "--unplug-on") {
      std::string command = value();
      in.unplug_on = command == "CR" ? std::string("\r") : command;
    } else if (arg == "--erase-reply")
      in.erase_reply = value();
    else if (arg == "--silent-com")
      s.silent_coms.push_back(static_cast<int>(Number(value(), arg)));
    else if (arg == "--log")
      s.log = value();
    else
      Usage("unknown option " + arg);
  }
  if (s.dir.empty() || s.com < 1 || s.com > 255) Usage("--dir and --com (1 ... 255) are required");
  for (int c : s.silent_coms)
    if (c < 1 || c > 255 || c == s.com) Usage("--silent-com needs another number from 1 to 255");
  return s;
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

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);

  if (!settings.log.empty()) {
    std::ofstream log(settings.log, std::ios::app);
    for (const sim::LogEntry& e : devices.front()->Log()) log << e.seconds << ' ' << Printable(e.command) << '\n';
  }
  devices.clear();
  return 0;
}
