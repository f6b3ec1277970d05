// The window operations recorded instead of shown, so that the jobs run
// over real ptys without a form: what a person would have seen is kept as
// data. Its pump runs the receive poll while Timer1 is enabled, as a due
// tick does inside ProcessMessages, until the end is asked for: from then
// on no tick runs, as in the real windows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "comm/serial_link.h"
#include "instrument/connect.h"
#include "instrument/device_state.h"
#include "instrument/instrument_window.h"

namespace testing_support {

struct RecordedBox {
  std::string text, caption;
  BoxButtons buttons;
};

class RecordingWindow : public InstrumentWindow {
 public:
  // The link's errors are recorded as boxes too, as the form shows them.
  explicit RecordingWindow(SerialLink& link) : link_(link) { link.ReportTo(this); }
  ~RecordingWindow() override { link_.ReportTo(nullptr); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  // The window as shown now.
  std::string status;
  std::string label1, label2, label3;
  // Every button starts visible, as the form file has them.
  bool button1 = true, button2 = true, button4 = true;
  bool timer1 = false, timer3 = false;
  std::string port_in_use;  // the found state's tool tip
  int announcements = 0;    // of the instrument's state, to screen readers

  // What happened, in order.
  std::vector<std::string> statuses;  // every status text set
  std::vector<RecordedBox> boxes;
  std::vector<SaveDialogSettings> dialogs;
  int pumps = 0;
  std::int32_t memory_positions = 0;
  // The program's own ends, which a real run would have taken: the exit
  // status of Button1Click or of the poll; -1 while none.
  int exit_status = -1;

  // Answers for the Yes/No boxes (No once they run out); OK boxes get OK.
  std::deque<BoxAnswer> yes_no_answers;
  // The close or end signal a job sees at its next look: after this many
  // pumps (-1: never).
  int end_after_pumps = -1;
  // Names the save dialogs return; an empty one, or none left, cancels.
  std::deque<std::string> save_names;

  void SetStatusText(const char* text) override {
    status = text;
    statuses.push_back(text);
  }
  void SetLabelText(WindowLabel label, const char* text) override {
    (label == WindowLabel::kCount ? label1 : label == WindowLabel::kCountCaption ? label2 : label3) = text;
  }
  void ShowPortInUse(const std::string& where) override { port_in_use = where; }
  void ShowButton(WindowButton button, bool visible) override {
    (button == WindowButton::kConnect ? button1 : button == WindowButton::kSave ? button2 : button4) = visible;
  }
  void EnableTimer(WindowTimer timer, bool enabled) override {
    (timer == WindowTimer::kReceivePoll ? timer1 : timer3) = enabled;
  }
  void PumpEvents() override {
    ++pumps;
    if (timer1 && !EndRequested() && RunReceivePoll(link_, *this) == PollResult::kTooMuchWaiting) exit_status = 1;
  }
  void AnnounceInstrumentState() override { ++announcements; }
  // As Button1Click does it.
  void RunConnect() override {
    if (ConnectInstrument(link_, *this, &memory_positions) == ConnectResult::kNoCount) exit_status = 1;
  }
  BoxAnswer ShowMessageBox(const char* text, const char* caption, BoxButtons buttons) override {
    boxes.push_back({text, caption, buttons});
    if (buttons != BoxButtons::kYesNo) return BoxAnswer::kOk;
    if (yes_no_answers.empty()) return BoxAnswer::kNo;
    BoxAnswer answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
  }
  bool EndRequested() const override { return end_after_pumps >= 0 && pumps >= end_after_pumps; }
  std::string ChooseSaveFile(const SaveDialogSettings& settings) override {
    dialogs.push_back(settings);
    if (save_names.empty()) return {};
    std::string name = save_names.front();
    save_names.pop_front();
    return name;
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const RecordedBox& b : boxes) texts.push_back(b.text);
    return texts;
  }

 private:
  SerialLink& link_;
};

}  // namespace testing_support
