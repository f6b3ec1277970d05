// The download's file at the moment it is opened: the name may change
// between the look at it and the open, and nothing that then waits for
// another program may hold the open (and the window with it).
#include "os/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

using testing_support::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// Another program puts a FIFO at the name and takes it away again, as fast
// as it can, while the file is opened again and again: some opens fall
// between the look at the name and the open itself.
class FifoSwapper {
 public:
  explicit FifoSwapper(const TempDir& dir) : name_(dir / "m.csv"), fifo_(dir / "fifo") {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    swapper_ = std::thread([this] {
      while (!done_) {
        // Fails while a file that an open made is there, which then goes.
        if (link(fifo_.c_str(), name_.c_str()) != 0) {
        }
        unlink(name_.c_str());
      }
    });
  }
  ~FifoSwapper() { Stop(); }
  FifoSwapper(const FifoSwapper&) = delete;
  FifoSwapper& operator=(const FifoSwapper&) = delete;
  void Stop() {
    done_ = true;
    if (swapper_.joinable()) swapper_.join();
  }
  const std::string& name() const { return name_; }
  const std::string& fifo() const { return fifo_; }

 private:
  std::string name_, fifo_;
  std::atomic<bool> done_{false};
  std::thread swapper_;
};

// Nobody reads the FIFO: an open of it would wait for a reader. One that
// does is freed here by opening the FIFO's other end after two seconds
// without progress, and counted.
TEST(OutputFile, AFifoMadeAtTheNameAsItIsOpenedNeverHoldsTheOpen) {
  TempDir dir;
  FifoSwapper swapper(dir);
  std::atomic<bool> done{false};
  std::atomic<int> opens{0};
  std::atomic<int> held{0};
  std::thread watchdog([&] {
    int seen = -1;
    Clock::time_point since = Clock::now();
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (opens != seen) {
        seen = opens;
        since = Clock::now();
      } else if (Clock::now() - since > std::chrono::seconds(2)) {
        ++held;
        int reader = open(swapper.fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (reader >= 0) close(reader);
        since = Clock::now();
      }
    }
  });
  int opened = 0;
  for (int i = 0; i < 20000 && held == 0; ++i) {
    os::OutputFile file(swapper.name());
    opened += file.is_open() ? 1 : 0;
    ++opens;
  }
  done = true;
  watchdog.join();
  swapper.Stop();
  EXPECT_EQ(held, 0) << "an open waited for a reader of the FIFO";
  EXPECT_GT(opened, 0) << "no open fell between the FIFO's visits";
}

// Another program reads the FIFO: an open of it goes through at once, and
// the download would go to that program. Each file opened is written to.
TEST(OutputFile, AFifoAnotherProgramReadsIsNeverWrittenTo) {
  TempDir dir;
  FifoSwapper swapper(dir);
  int reader = open(swapper.fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Each file written is synced as it closes: a few hundred are enough.
  int opened = 0;
  for (int i = 0; i < 20000 && opened < 500; ++i) {
    os::OutputFile file(swapper.name());
    if (!file.is_open()) continue;
    ++opened;
    EXPECT_TRUE(file.Write("x", 1));
    file.Close();
  }
  swapper.Stop();
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "bytes went to another program";
  close(reader);
  EXPECT_GT(opened, 0) << "no open fell between the FIFO's visits";
}

}  // namespace
