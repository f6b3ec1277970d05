#include "outside/window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "outside/measure.h"
#include "outside/screen.h"

namespace bench {

const char* WineExe() { return std::getenv("Q7_BENCH_WINE_EXE"); }

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::vector<std::string> ReaderCommand() {
  if (const char* exe = WineExe()) return {"wine", exe};
  return {ReaderPath()};
}

std::vector<std::string> ReaderEnvironment(const std::string& port_dir) {
  if (Wine()) return {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;mountmgr.sys=d"};
  return {"Q7READER_PORT_DIR=" + port_dir, "QT_QPA_PLATFORM=xcb"};
}

std::vector<std::string> BareWindowCommand(std::vector<std::string> arguments) {
  const char* bare = std::getenv("Q7_BENCH_WINE_BARE");
  std::vector<std::string> command{BARE_WINDOW_PATH};
  if (Wine() && bare != nullptr) command = {"wine", bare};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

std::vector<std::string> FloorPressedCommand() {
  return BareWindowCommand({Wine() ? "--scan-on-return" : "--scan-on-click"});
}

WinePorts::WinePorts(const std::string& port_dir) {
  if (!Wine()) return;
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) return;
  std::string dosdevices = std::string(prefix) + "/dosdevices";
  for (int n = 1; n <= 255; ++n) {
    std::string link = dosdevices + "/com" + std::to_string(n);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    // Every port leads into the ports' folder: one not there (yet) is a
    // port that does not exist, as in the Windows tests.
    std::filesystem::create_symlink(port_dir + "/com" + std::to_string(n), link, ignored);
    links_.push_back(link);
  }
}

WinePorts::~WinePorts() {
  std::error_code ignored;
  for (const std::string& link : links_) std::filesystem::remove(link, ignored);
}

bool Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunFor(argv, std::chrono::seconds(10));
}

Reader::Reader(const std::string& port_dir, const std::vector<std::string>& command, const char* title)
    : ports_(port_dir), process_(command, ReaderEnvironment(port_dir)) {
  XScreen screen;
  if (screen.FindWindow(title, std::chrono::seconds(60), process_.pid()) == 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Wine may make a window's X window anew once it is shown: the one found
  // first need not be the one that stays.
  window_ = screen.FindWindow(title, std::chrono::seconds(20), process_.pid());
}

bool Reader::PrepareConnect() {
  if (Wine()) return Xdotool({"windowfocus", "--sync", id()});
  return Xdotool({"mousemove", "--sync", "--window", id(), "72", "108"});
}

bool Reader::PressConnect() {
  if (Wine()) return Xdotool({"key", "shift+Tab", "Return"});
  return Xdotool({"click", "1"});
}

std::string Reader::OpenSaveDialog(const std::function<bool()>& found) {
  if (!ok()) return "no window";
  if (!WaitUntil(found, std::chrono::seconds(20))) return "the reader did not connect within 20 s";
  // The found state's labels and buttons are set once "MN" is answered and
  // read, a pump later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!Xdotool({"windowfocus", "--sync", id()}) || !Xdotool({"key", "Return"})) return "xdotool failed";
  XScreen screen;
  Window dialog = screen.FindWindow("Save measurements", std::chrono::seconds(20), process_.pid());
  if (dialog == 0) return "no save dialog within 20 s";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!Xdotool({"windowfocus", "--sync", std::to_string(dialog)})) return "the save dialog took no focus";
  return {};
}

std::string Reader::Save(const std::string& path, const std::function<bool()>& found) {
  std::string error = OpenSaveDialog(found);
  if (!error.empty()) return error;
  if (!Xdotool({"key", "ctrl+a"}) || !Xdotool({"type", Wine() ? WindowsPath(path) : path}) ||
      !Xdotool({"key", "Return"}))
    return "xdotool failed in the save dialog";
  return {};
}

std::string Reader::OpenAndCancelSaveDialog(const std::function<bool()>& found) {
  std::string error = OpenSaveDialog(found);
  if (!error.empty()) return error;
  return Xdotool({"key", "Escape"}) ? std::string() : "xdotool failed in the save dialog";
}

std::unique_ptr<Process> ShownBareWindow(const std::vector<std::string>& arguments) {
  XScreen screen;
  auto program = std::make_unique<Process>(BareWindowCommand(arguments), ReaderEnvironment("/nonexistent"));
  XScreen::Shown shown;
  if (!screen.WaitForFirstPaint(kBareTitle, Clock::now() + std::chrono::seconds(60), &shown)) return nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return program;
}

}  // namespace bench
