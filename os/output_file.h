// The file a download writes: opened by its name, written byte for byte,
// pushed to the disk in the background, and closed with a word on whether
// every byte is kept.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace os {

// No byte is translated. An existing file keeps its content until the
// first byte arrives, and is emptied then: a download that brings nothing
// leaves the user's old file as it was. A new file is created at once (and
// stays empty when nothing comes). A name that leads to anything but a file
// on a disk (a device, a FIFO, a folder) is not opened.
class OutputFile {
 public:
  // What pushes an open file to the disk: the system's (nullptr), or a
  // slower one that a test gives.
  using SyncToDisk = bool (*)(std::FILE*);
  explicit OutputFile(const std::string& path, SyncToDisk sync_to_disk = nullptr);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool is_open() const { return file_ != nullptr; }
  // Writes every byte or returns false.
  bool Write(const char* bytes, std::size_t count);
  // What has been written reaches the disk, not only the system's cache:
  // in the background, so that a slow disk never holds up the reading (and
  // moves where the file ends). False when an earlier one failed.
  bool StartSync();
  // True when everything written has reached the disk, in a file that
  // still has a name (moved or renamed is kept; removed is not). Again
  // after the close: what the close found.
  bool Close();

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
  bool UseBuffer();
  bool FinishSync();
  void StopSyncing();
  void SyncWhenAsked();
  SyncToDisk sync_to_disk_;
  // One thread does the syncs, for the whole download: a thread started
  // anew for each would cost more than the sync itself at the line rate.
  std::thread syncer_;
  std::mutex sync_mutex_;
  std::condition_variable sync_changed_;
  bool sync_asked_ = false;   // a sync waits for the thread
  bool syncing_ = false;      // the thread is in one
  bool sync_failed_ = false;  // the last one failed, and nobody was told yet
  bool stop_syncing_ = false;
  std::vector<char> buffer_;  // the stream's buffer: outlives file_
  std::FILE* file_;
  bool emptied_ = false;
  bool written_ = false;
  unsigned long long bytes_written_ = 0;  // since the file was emptied
  bool closed_ok_ = true;
};

}  // namespace os
