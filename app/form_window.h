// The window operations the instrument jobs use, carried out on the main
// form's components.
#pragma once

#include <string>

#include "instrument/instrument_window.h"

class TForm1;

class FormWindow : public InstrumentWindow {
 public:
  explicit FormWindow(TForm1& form) : form_(form) {}

  void SetStatusText(const char* text) override;
  void SetLabelText(WindowLabel label, const char* text) override;
  void ShowButton(WindowButton button, bool visible) override;
  void ShowPortInUse(const std::string& where) override;
  void EnableTimer(WindowTimer timer, bool enabled) override;
  void PumpEvents() override;
  void RunConnect() override;
  void AnnounceInstrumentState() override;
  BoxAnswer ShowMessageBox(const char* text, const char* caption, BoxButtons buttons) override;
  std::string ChooseSaveFile(const SaveDialogSettings& settings) override;
  bool EndRequested() const override;

 private:
  TForm1& form_;
};
