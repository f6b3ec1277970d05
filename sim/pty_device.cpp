/*
 * Connects an InstrumentModel to a pty with two threads. The read loop feeds received bytes to the
 * model and queues its replies; the write loop sends these one by one after their delays, at the
 * line rate unless the fast option is set. The mutex guards the queue, the log, the received bytes
 * and the model, and changed_ tells of new work and of finished work. The flags stop_ and
 * unplugged_ are atomic because both loops also check them without the mutex.
 */
#include "sim/pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sim {
namespace {

// A poll is not woken by changed_, so this limits how long a polling thread can miss a stop.
constexpr int kPollMs = 10;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    // Otherwise the destructor of the other object would close the descriptor just taken over.
    other.fd_ = -1;
  }
  return *this;
}

void Fd::ReplaceWithNull() {
  if (fd_ < 0) return;
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  // dup3 swaps the file in one step, so the number is never free for another open to take.
  dup3(null, fd_, O_CLOEXEC);
  close(null);
}

PtyDevice::PtyDevice(DeviceOptions options)
    : options_(std::move(options)),
      model_(options_.instrument),
      master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)),
      start_(std::chrono::steady_clock::now()) {
  // From here a throw closes what was opened: the members own it.
  Check(master_.get() >= 0, "posix_openpt");
  Check(grantpt(master_.get()) == 0 && unlockpt(master_.get()) == 0, "grantpt");
  char name[128];
  Check(ptsname_r(master_.get(), name, sizeof name) == 0, "ptsname");
  slave_path_ = name;
  slave_ = Fd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  Check(slave_.get() >= 0, "open slave");
  // A new pty echoes and translates; an instrument's line does neither until
  // the reader configures it, and must not see its own replies come back.
  termios tio;
  Check(tcgetattr(slave_.get(), &tio) == 0, "tcgetattr");
  cfmakeraw(&tio);
  Check(tcsetattr(slave_.get(), TCSANOW, &tio) == 0, "tcsetattr");
  // Non-blocking, so that a full pty gives EAGAIN and the writer can notice a stop instead of
  // hanging in write.
  int flags = fcntl(master_.get(), F_GETFL);
  Check(fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) == 0, "fcntl");
  // The threads use the members set up above, so they start last, after the checks that may throw.
  reader_ = std::thread([this] { ReadLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
}

PtyDevice::~PtyDevice() {
  stop_ = true;
  changed_.notify_all();
  reader_.join();
  writer_.join();
  RemoveLinks();
}

// Only links that still lead to this device: another may have taken the name.
void PtyDevice::RemoveLinks() {
  for (const std::string& link : links_) {
    char target[256];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slave_path_) unlink(link.c_str());
  }
}

void PtyDevice::HangUp() {
  master_.ReplaceWithNull();
  slave_.ReplaceWithNull();
}

void PtyDevice::LinkAs(const std::string& link) {
  unlink(link.c_str());
  Check(symlink(slave_path_.c_str(), link.c_str()) == 0, ("cannot make the link " + link).c_str());
  links_.push_back(link);
}

double PtyDevice::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::vector<LogEntry> PtyDevice::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<std::string> PtyDevice::Commands() const {
  std::vector<std::string> commands;
  // Log returns a copy made under the lock. Holding the mutex here as well would deadlock, as it
  // is not recursive.
  for (const LogEntry& e : Log()) commands.push_back(e.command);
  return commands;
}

std::string PtyDevice::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int PtyDevice::MemoryCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.MemoryCount();
}

bool PtyDevice::WaitUntilIdle(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // writing_ covers the piece that has left the queue but is still delayed or half sent. The
  // result is false when the limit passes first.
  return changed_.wait_for(lock, limit, [this] { return (queue_.empty() && !writing_) || unplugged_; });
}

std::chrono::steady_clock::time_point PtyDevice::LastWriteDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_write_done_;
}

void PtyDevice::Unplug() {
  // Set before the files are swapped: writes to /dev/null succeed, and only this flag tells the
  // writer that they did not reach the line.
  unplugged_ = true;
  // As an adapter's device node goes with it; a link left behind would
  // lead to whichever pty gets this number next.
  RemoveLinks();
  HangUp();
  changed_.notify_all();
}

void PtyDevice::ReadLoop() {
  char buffer[4096];
  while (!stop_ && !unplugged_) {
    pollfd p{master_.get(), POLLIN, 0};
    int ready = poll(&p, 1, kPollMs);
    if (ready <= 0 || !(p.revents & POLLIN)) continue;
    ssize_t got = read(master_.get(), buffer, sizeof buffer);
    if (got <= 0 || unplugged_) continue;
    std::vector<Command> commands;
    // One lock spans the bytes, the model, the log and the queue, so whoever sees a command in the
    // log knows that its replies have been queued.
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(buffer, static_cast<size_t>(got));
    std::vector<Output> replies = model_.Receive(std::string_view(buffer, static_cast<size_t>(got)), &commands);
    double now = Now();
    for (Command& c : commands) log_.push_back({now, std::move(c.text)});
    for (Output& o : replies) queue_.push_back(std::move(o));
    changed_.notify_all();
  }
}

bool PtyDevice::WaitFor(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True when the pause ran its full length, false when a stop or a cut ended it.
  return !changed_.wait_for(lock, pause, [this] { return stop_.load() || unplugged_.load(); });
}

// Writes at the line rate, or as fast as the pty takes them; false when the
// device is stopping.
bool PtyDevice::WritePaced(const std::string& bytes) {
  auto begin = std::chrono::steady_clock::now();
  size_t done = 0;
  while (done < bytes.size()) {
    if (stop_ || unplugged_) return false;
    size_t allowed = bytes.size() - done;
    if (!options_.fast) {
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      // At about 1745 bytes per second, 10 ms make 17 + 1 = 18 bytes due; with 15 done, 3 may go.
      // The 1 lets the first byte out at once. As the time counts from begin, a late wake-up is
      // made good by a larger write.
      size_t due = static_cast<size_t>(elapsed * kLineBytesPerSecond) + 1;
      allowed = due > done ? std::min(allowed, due - done) : 0;
      if (allowed == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
    }
    ssize_t put = write(master_.get(), bytes.data() + done, allowed);
    if (unplugged_) return false;  // that write went to the null file
    if (put > 0) {
      done += static_cast<size_t>(put);
      sent_ += static_cast<size_t>(put);
    } else if (put < 0 && errno == EAGAIN) {
      pollfd p{master_.get(), POLLOUT, 0};
      poll(&p, 1, kPollMs);
    } else if (put < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Closing the master discards what the reader has not taken, so the cut
// waits until the slave's input queue has stayed empty for a while.
void PtyDevice::WaitUntilTaken() {
  int quiet_checks = 0;
  while (!stop_ && quiet_checks < 20) {
    int waiting = 0;
    if (unplugged_ || ioctl(slave_.get(), TIOCINQ, &waiting) != 0) return;
    // Twenty empty checks in a row, 5 ms apart, make about 100 ms of quiet. A single waiting byte
    // starts the count again.
    quiet_checks = waiting == 0 ? quiet_checks + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PtyDevice::WriteLoop() {
  while (!stop_ && !unplugged_) {
    Output next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return !queue_.empty() || stop_; });
      if (queue_.empty()) continue;
      next = std::move(queue_.front());
      queue_.pop_front();
      // Set under the lock that took the piece, so WaitUntilIdle cannot see the device as idle in
      // between.
      writing_ = true;
    }
    // The delay starts when the previous piece is finished, not when the command came.
    bool ok = next.delay_before_ms <= 0 || WaitFor(std::chrono::milliseconds(next.delay_before_ms));
    if (ok) ok = WritePaced(next.bytes);
    if (ok && next.unplug_after) {
      WaitUntilTaken();
      Unplug();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
    if (ok) last_write_done_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }
}

}  // namespace sim
