// A folder of its own for each test, removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace testing_support {

// The folders still there, removed when the process ends by exit(): a death
// test's child re-runs the test's start, makes folders of its own and ends
// with exit(), where no destructor runs. Only the process that made a
// folder removes it (a forked child shares the set, not the folders).
class TempDirsLeft {
 public:
  static void Add(const std::string& path) {
    std::lock_guard<std::mutex> lock(Mutex());
    static const bool registered = (std::atexit(RemoveAll), true);
    (void)registered;
    Paths()[path] = getpid();
  }
  static void Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(Mutex());
    Paths().erase(path);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Each folder with the process that made it.
  static std::map<std::string, pid_t>& Paths() {
    static auto* paths = new std::map<std::string, pid_t>;  // outlives every static destructor
    return *paths;
  }
  static void RemoveAll() {
    for (const auto& [path, maker] : Paths()) {
      if (maker != getpid()) continue;
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    TempDirsLeft::Add(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    TempDirsLeft::Remove(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Every byte of a file, as saved.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testing_support
