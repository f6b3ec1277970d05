// What the instrument jobs may do to the window, and nothing more.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "comm/serial_link.h"
#include "instrument/user_texts.h"

// The window's parts the jobs act on, named after what they are; the form's
// adapter maps them to the form's components.
enum class WindowLabel {
  kCount,         // the memory count the instrument reported
  kCountCaption,  // "Memory positions available in instrument:"
  kInstrument,    // "Instrument found." or "Instrument not found."
};
enum class WindowButton { kConnect, kSave, kClear };
enum class WindowTimer {
  kReceivePoll,  // every timings::kReceivePollInterval: the receive poll
  kStatusClear,  // timings::kStatusClearDelay later: clears the status line once
};

enum class BoxButtons { kOk, kYesNo };
enum class BoxAnswer { kOk, kYes, kNo };

struct SaveDialogSettings {
  std::string initial_dir;
  std::string title;
  std::string file_name;
  std::string filter;
};

// The link's errors are shown through the same window (as OK boxes with an
// empty caption), so the user hears of everything by one route.
class InstrumentWindow : public LinkReporter {
 public:
  virtual void SetStatusText(const char* text) = 0;
  virtual void SetLabelText(WindowLabel label, const char* text) = 0;
  virtual void ShowButton(WindowButton button, bool visible) = 0;
  // Where the instrument is while it is connected ("The instrument is on
  // COM3 (/dev/ttyUSB0)."), kept beside the texts the window shows: as the
  // found state's tool tip and description. Empty once it is gone.
  virtual void ShowPortInUse(const std::string& where) = 0;
  // Enabling a running timer does not restart it.
  virtual void EnableTimer(WindowTimer timer, bool enabled) = 0;
  // Dispatches what is waiting, user input and due timer ticks included.
  // Clicks on the window's buttons are held back until the running job
  // returns.
  virtual void PumpEvents() = 0;
  // The Connect button's click, run whether or not the button is visible.
  virtual void RunConnect() = 0;
  // Tells screen readers what the window now shows of the instrument (the
  // count and its label, or that none was found): after an erase the focus
  // moves on as buttons hide, and a reader would tell only that.
  virtual void AnnounceInstrumentState() = 0;
  // The system's message box, owned by no window. (Not named MessageBox:
  // Windows' headers make that name a macro.)
  virtual BoxAnswer ShowMessageBox(const char* text, const char* caption, BoxButtons buttons) = 0;
  // Shows the save dialog with these settings; the chosen path, or empty
  // when the user cancelled.
  virtual std::string ChooseSaveFile(const SaveDialogSettings& settings) = 0;
  // True once the program is to end (Exit or the window's close while a job
  // runs, an end signal, an end with status 1): a job stops at its next
  // wake and returns, and the program ends through its loop.
  virtual bool EndRequested() const = 0;

  void ShowLinkError(LinkError error) override {
    ShowMessageBox(texts::TextOf(error), texts::kNoCaption, BoxButtons::kOk);
  }

  // Done at once when the program is told to end while a job runs, before
  // the request is answered: on Windows the process may be ended as soon as
  // it has answered the end of the session, before the job's next wake.
  void FinishNow() {
    std::function<void()> finish = std::move(finish_now_);
    finish_now_ = nullptr;
    if (finish) finish();
  }

  // What FinishNow does while this object lives (a download: its file
  // synced and closed).
  class FinishOnEnd {
   public:
    FinishOnEnd(InstrumentWindow& window, std::function<void()> finish) : window_(window) {
      window_.finish_now_ = std::move(finish);
    }
    ~FinishOnEnd() { window_.finish_now_ = nullptr; }
    FinishOnEnd(const FinishOnEnd&) = delete;
    FinishOnEnd& operator=(const FinishOnEnd&) = delete;

   private:
    InstrumentWindow& window_;
  };

 private:
  std::function<void()> finish_now_;
};
