// What the instrument jobs may do to the window, and nothing more.
#pragma once

#include <string>

#include "win32/win32api.h"

enum class WindowLabel { kLabel1, kLabel2, kLabel3 };
enum class WindowButton { kButton1, kButton2, kButton4 };
enum class WindowTimer { kTimer1, kTimer3 };

struct SaveDialogSettings {
  std::string initial_dir;
  std::string title;
  std::string file_name;
  std::string filter;
};

class InstrumentWindow {
 public:
  virtual ~InstrumentWindow() = default;
  virtual void SetStatusText(const char* text) = 0;
  virtual void SetLabelText(WindowLabel label, const char* text) = 0;
  virtual void ShowButton(WindowButton button, bool visible) = 0;
  // Enabling a running timer does not restart it.
  virtual void EnableTimer(WindowTimer timer, bool enabled) = 0;
  // Dispatches what is waiting, user input and due timer ticks included.
  virtual void PumpEvents() = 0;
  // Keeps the window painted and answering the desktop; user input waits.
  virtual void PumpPaintEvents() = 0;
  // Button1's click, run whether or not Button1 is visible.
  virtual void RunConnect() = 0;
  // The system's message box, owned by no window; returns IDOK, IDYES or
  // IDNO. (Not named MessageBox: Windows' headers make that name a macro.)
  virtual int ShowMessageBox(const char* text, const char* caption, UINT type) = 0;
  // Shows the save dialog with these settings; the chosen path, or empty
  // when the user cancelled.
  virtual std::string ChooseSaveFile(const SaveDialogSettings& settings) = 0;
};
