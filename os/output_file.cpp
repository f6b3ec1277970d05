#include "os/output_file.h"

#include <system_error>

#include "os/output_file_system.h"

namespace os {

// Opened for appending, which creates a missing file and leaves an existing
// one as it is; emptied when the first byte comes, and written from its
// start on (appending to an empty file).
OutputFile::OutputFile(const std::string& path, SyncToDisk sync_to_disk)
    : sync_to_disk_(sync_to_disk != nullptr ? sync_to_disk : SyncFileToDisk),
      buffer_(kBufferSize),
      file_(OpenToAppend(path.c_str())) {
  UseBuffer();
}

OutputFile::~OutputFile() { Close(); }

// Blocks of a tty's size would each cost a write to the disk; gather them.
bool OutputFile::UseBuffer() {
  return file_ != nullptr && std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size()) == 0;
}

bool OutputFile::Write(const char* bytes, std::size_t count) {
  if (file_ == nullptr) return false;
  if (!emptied_) {
    emptied_ = true;
    if (!EmptyFile(file_)) return false;
  }
  written_ = true;
  std::size_t put = std::fwrite(bytes, 1, count, file_);
  bytes_written_ += put;
  return put == count;
}

// The result of the sync in progress, once it is over; false once for a
// sync that failed.
bool OutputFile::FinishSync() {
  std::unique_lock<std::mutex> lock(sync_mutex_);
  sync_changed_.wait(lock, [this] { return !sync_asked_ && !syncing_; });
  bool ok = !sync_failed_;
  sync_failed_ = false;
  return ok;
}

void OutputFile::SyncWhenAsked() {
  std::unique_lock<std::mutex> lock(sync_mutex_);
  for (;;) {
    sync_changed_.wait(lock, [this] { return sync_asked_ || stop_syncing_; });
    if (!sync_asked_) return;
    sync_asked_ = false;
    syncing_ = true;
    lock.unlock();
    bool ok = sync_to_disk_(file_);
    lock.lock();
    syncing_ = false;
    if (!ok) sync_failed_ = true;
    sync_changed_.notify_all();
  }
}

void OutputFile::StopSyncing() {
  if (!syncer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(sync_mutex_);
    stop_syncing_ = true;
  }
  sync_changed_.notify_all();
  syncer_.join();
}

bool OutputFile::StartSync() {
  if (file_ == nullptr) return false;
  if (!written_) return true;
  {
    // One at a time: a disk still busy with the last is not asked again.
    std::lock_guard<std::mutex> lock(sync_mutex_);
    if (sync_asked_ || syncing_) return true;
  }
  if (!FinishSync()) return false;
  // The stream's buffer is flushed here, on the reading side; the system
  // pushes what it then holds while the reading goes on.
  if (std::fflush(file_) != 0) return false;
  if (!syncer_.joinable()) {
    try {
      syncer_ = std::thread(&OutputFile::SyncWhenAsked, this);
    } catch (const std::system_error&) {
      return sync_to_disk_(file_);  // no thread to spare: here, then
    }
  }
  {
    std::lock_guard<std::mutex> lock(sync_mutex_);
    sync_asked_ = true;
  }
  sync_changed_.notify_all();
  return true;
}

bool OutputFile::Close() {
  if (file_ == nullptr) return closed_ok_;
  bool ok = FinishSync();
  StopSyncing();
  if (written_) ok = std::fflush(file_) == 0 && sync_to_disk_(file_) && ok;
  // Bytes written to a file that was removed meanwhile are on no disk the
  // user can reach. Moved, they are where the user moved them.
  if (written_ && !HasName(file_)) ok = false;
  // Emptied or cut by another program meanwhile, the file lacks bytes that
  // were written (appending, the rest went on at its new end).
  if (written_ && ok && !HoldsExactly(file_, bytes_written_)) ok = false;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  closed_ok_ = ok;
  return ok;
}

}  // namespace os
