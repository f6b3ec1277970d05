#include "outside/feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPatternCycle = 65536;

}  // namespace

FedInstrument::FedInstrument() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0)
    throw std::runtime_error("no pty for the bench's instrument");
  slave_path_ = name;
  // Held open so that the line stays up between openers; raw, as a line is
  // until the reader configures it.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio;
  if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) throw std::runtime_error("the bench's pty does not open");
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  pattern_.resize(2 * kPatternCycle);
  for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  thread_ = std::thread([this] { Serve(); });
}

FedInstrument::~FedInstrument() {
  stop_ = true;
  thread_.join();
  for (const std::string& link : links_) unlink(link.c_str());
  close(slave_);
  close(master_);
}

void FedInstrument::LinkAs(const std::string& link) {
  unlink(link.c_str());
  if (symlink(slave_path_.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + link);
  links_.push_back(link);
}

void FedInstrument::SetStream(std::uint64_t bytes, Pace pace) {
  std::lock_guard<std::mutex> lock(mutex_);
  stream_bytes_ = bytes;
  pace_ = pace;
}

std::size_t FedInstrument::Count(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const auto& entry) { return entry.first == command; }));
}

Clock::time_point FedInstrument::CommandTime(const std::string& command, std::size_t nth) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t seen = 0;
  for (const auto& [text, at] : log_)
    if (text == command && ++seen == nth) return at;
  return {};
}

bool FedInstrument::Answered(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(answered_.begin(), answered_.end(), command) != answered_.end();
}

Clock::time_point FedInstrument::LastWriteDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_write_done_;
}

// False when the device is stopping.
bool FedInstrument::WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    if (stop_) return false;
    ssize_t put = write(master_, bytes, size);
    if (put > 0) {
      bytes += put;
      size -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 10);
    } else if (put < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

void FedInstrument::SendStream(std::uint64_t bytes, Pace pace) {
  Clock::time_point start = Clock::now();
  std::uint64_t done = 0;
  for (std::uint64_t block = 0; done < bytes; ++block) {
    if (pace.bytes_per_second > 0) {
      auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(block * pace.block) / pace.bytes_per_second));
      std::this_thread::sleep_until(due);
    }
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(pace.block, bytes - done));
    // The pattern repeats every 64 KB; a block starts where the last ended.
    std::size_t at = static_cast<std::size_t>(done % kPatternCycle);
    for (std::size_t left = size; left > 0;) {
      std::size_t piece = std::min(left, kPatternCycle);
      if (!WriteAll(pattern_.data() + at, piece)) return;
      left -= piece;
    }
    done += size;
    sent_ += size;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  last_write_done_ = Clock::now();
  ++streams_done_;
}

void FedInstrument::Answer(const std::string& command) {
  std::string reply;
  if (command == "\r") reply = "\r\n>";
  if (command == "I") reply = "Duriraz Pro Q7/M Mux-test, firmware 2.14, serial 0417\r\n>";
  if (command == "MN") reply = "25\r\n>";
  if (command == "ML") {
    std::uint64_t bytes = 0;
    Pace pace;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes = stream_bytes_;
      pace = pace_;
    }
    SendStream(bytes, pace);
    return;
  }
  if (!reply.empty() && WriteAll(reply.data(), reply.size())) {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_.push_back(command);
    last_write_done_ = Clock::now();
  }
}

void FedInstrument::Serve() {
  std::string pending;
  char buffer[256];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
    ssize_t got = read(master_, buffer, sizeof buffer);
    for (ssize_t i = 0; i < got; ++i) {
      pending += buffer[i];
      // After "M" the second byte decides; anything else is one command.
      if (pending == "M") continue;
      std::string command = std::move(pending);
      pending.clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.emplace_back(command, Clock::now());
      }
      Answer(command);
    }
  }
}

}  // namespace bench
