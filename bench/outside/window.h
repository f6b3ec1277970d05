// The programs measured, in real X windows driven with xdotool as a person
// drives them: the reader (the Linux program, or the Windows one under Wine
// when Q7_BENCH_WINE_EXE names it) and the floors' bare windows.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outside/process.h"
#include "outside/reader_path.h"

namespace bench {

constexpr const char* kReaderTitle = "Duriraz Pro Q7/M Mux-test reader";
constexpr const char* kBareTitle = "q7 bench bare window";

// The Windows program instead of the Linux one, under Wine, when
// Q7_BENCH_WINE_EXE names it (and WINEPREFIX its prefix).
const char* WineExe();
inline bool Wine() { return WineExe() != nullptr; }
std::string WindowsPath(const std::string& path);

std::vector<std::string> ReaderCommand();
std::vector<std::string> ReaderEnvironment(const std::string& port_dir);
std::vector<std::string> BareWindowCommand(std::vector<std::string> arguments = {});
// The bare window that scans when pressed as the reader's Connect is.
std::vector<std::string> FloorPressedCommand();

// The prefix's COM ports, linked to the ports in `port_dir` for as long as
// this lives (under Wine; nothing otherwise).
class WinePorts {
 public:
  explicit WinePorts(const std::string& port_dir);
  ~WinePorts();
  WinePorts(const WinePorts&) = delete;
  WinePorts& operator=(const WinePorts&) = delete;

 private:
  std::vector<std::string> links_;
};

// A program's window, started on the given ports and found on the screen.
class Reader {
 public:
  explicit Reader(const std::string& port_dir, const std::vector<std::string>& command = ReaderCommand(),
                  const char* title = kReaderTitle);
  pid_t pid() const { return process_.pid(); }
  bool ok() const { return window_ != 0; }
  Window window() const { return window_; }

  // Ready to press Connect: the window focused, and (Linux) the pointer on
  // Connect, where the form file places it. False when xdotool failed.
  bool PrepareConnect();
  // Connect pressed as a person does: a click on Linux; under Wine, whose
  // own frames take no synthetic clicks here, from the keyboard (with
  // nothing found Exit has the focus, and Connect is the button before it).
  bool PressConnect();
  // Save has the focus while connected: Enter opens the dialog, where the
  // name is typed and Enter saves. Keys only once `found` holds (the
  // reader has connected, so Save is shown): without it the Enter would
  // fall on Exit. Empty when done, otherwise why not.
  std::string Save(const std::string& path, const std::function<bool()>& found);
  // The save dialog opened and cancelled.
  std::string OpenAndCancelSaveDialog(const std::function<bool()>& found);

 private:
  std::string OpenSaveDialog(const std::function<bool()>& found);
  std::string id() const { return std::to_string(window_); }

  WinePorts ports_;
  Process process_;
  Window window_ = 0;
};

// xdotool, at most a few seconds.
bool Xdotool(const std::vector<std::string>& arguments);

// A bare window of the reader's toolkit, started and painted; none when it
// showed nothing within a minute.
std::unique_ptr<Process> ShownBareWindow(const std::vector<std::string>& arguments);

}  // namespace bench
