// An instrument played from a script at the far end of a real pty: each
// reply to "MN" comes in the pieces the test gives, each after its delay,
// for the shapes of replies no option of the simulated instrument makes
// (a count in several pieces, a blank alone first, one digit at a time).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/pty.h"

namespace testing_support {

struct ReplyPiece {
  int after_ms;  // after the command, or after the piece before
  std::string bytes;
};
using PiecedReply = std::vector<ReplyPiece>;

class ScriptedInstrument {
 public:
  // The replies to "MN" in order; the last one answers every later "MN".
  explicit ScriptedInstrument(std::vector<PiecedReply> count_replies)
      : count_replies_(std::move(count_replies)), thread_([this] { Run(); }) {}
  ~ScriptedInstrument() {
    stop_ = true;
    thread_.join();
  }
  ScriptedInstrument(const ScriptedInstrument&) = delete;
  ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

  // The line the reader opens.
  const std::string& Path() const { return pty_.slave(); }
  std::vector<std::string> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Due {
    Clock::time_point at;
    std::string bytes;
  };

  PiecedReply ReplyTo(const std::string& command) {
    if (command == "\r") return {{0, "\r\nQ7>"}};
    if (command == "I") return {{0, "Duriraz Pro Q7 (scripted)\r\nQ7>"}};
    if (command == "ME") return {{0, "\r\nQ7>"}};
    if (command != "MN" || count_replies_.empty()) return {};
    const PiecedReply& reply =
        count_replies_[counts_asked_ < count_replies_.size() ? counts_asked_ : count_replies_.size() - 1];
    ++counts_asked_;
    return reply;
  }

  // Takes the whole commands at the front of `input_`; a lone "M" waits for
  // its second letter, a byte of no command is dropped.
  void TakeCommands(Clock::time_point now) {
    while (!input_.empty()) {
      std::string command;
      if (input_[0] == '\r' || input_[0] == 'I') {
        command = input_.substr(0, 1);
      } else if (input_[0] == 'M') {
        if (input_.size() < 2) return;
        command = input_.substr(0, 2);
      } else {
        input_.erase(0, 1);
        continue;
      }
      input_.erase(0, command.size());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(command);
      }
      Clock::time_point at = now;
      for (const ReplyPiece& piece : ReplyTo(command)) {
        at += std::chrono::milliseconds(piece.after_ms);
        // After whatever is due no later: pieces go out in time order.
        auto later =
            std::upper_bound(due_.begin(), due_.end(), at, [](Clock::time_point t, const Due& d) { return t < d.at; });
        due_.insert(later, {at, piece.bytes});
      }
    }
  }

  void Run() {
    while (!stop_) {
      Clock::time_point now = Clock::now();
      while (!due_.empty() && due_.front().at <= now) {
        pty_.Send(due_.front().bytes);
        due_.pop_front();
      }
      int wait_ms = 5;
      if (!due_.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_.front().at - now).count();
        if (left < wait_ms) wait_ms = static_cast<int>(left < 0 ? 0 : left);
      }
      pollfd p{pty_.master(), POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0 || (p.revents & POLLIN) == 0) continue;
      char bytes[256];
      ssize_t n = read(pty_.master(), bytes, sizeof bytes);
      if (n <= 0) continue;
      input_.append(bytes, static_cast<std::size_t>(n));
      TakeCommands(Clock::now());
    }
  }

  Pty pty_;
  std::vector<PiecedReply> count_replies_;
  std::size_t counts_asked_ = 0;
  std::string input_;
  std::deque<Due> due_;  // in the order they go out
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
