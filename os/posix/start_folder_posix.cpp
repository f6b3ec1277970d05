#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/start_folder.h"

namespace os {
namespace {

std::string Current() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string() : here.string();
}

std::string ProgramFolder() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// The XDG documents folder as user-dirs.dirs names it ("$HOME/Documents"),
// or the home itself.
std::string Documents() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dirs =
      (config != nullptr && *config != '\0' ? std::string(config) : std::string(home) + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirs);
  for (std::string line; std::getline(in, line);) {
    static const std::string kKey = "XDG_DOCUMENTS_DIR=\"";
    if (line.compare(0, kKey.size(), kKey) != 0 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (std::filesystem::is_directory(value)) return value;
  }
  std::string fallback = std::string(home) + "/Documents";
  return std::filesystem::is_directory(fallback) ? fallback : std::string(home);
}

}  // namespace

void LeaveAFolderThatIsNoPlaceForFiles() {
  const std::string here = Current();
  const bool own = !here.empty() && here == ProgramFolder();
  if (!own && access(".", W_OK) == 0) return;
  const std::string documents = Documents();
  // Where it cannot move, it stays: the dialog still lets the user choose.
  [[maybe_unused]] const bool moved = !documents.empty() && chdir(documents.c_str()) == 0;
}

}  // namespace os
