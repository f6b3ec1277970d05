// The reader's main window: its components, its serial state and its handlers.
#pragma once

#include <cstdint>

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"
#include "vcl/vcl.h"

class TForm1 : public TForm, public SerialLink, public InstrumentWindow {
 public:
  explicit TForm1(TComponent* Owner);

  TLabel* Label3 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label1 = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer3 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;

  void FormCreate(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Timer3Timer(TObject* Sender);

  // The window operations the instrument jobs use.
  void SetStatusText(const char* text) override;
  void SetLabelText(WindowLabel label, const char* text) override;
  void ShowButton(WindowButton button, bool visible) override;
  void EnableTimer(WindowTimer timer, bool enabled) override;
  void PumpEvents() override;
  void PumpPaintEvents() override;
  void RunConnect() override;
  int MessageBox(const char* text, const char* caption, UINT type) override;
  std::string ChooseSaveFile(const SaveDialogSettings& settings) override;

 protected:
  void Bind(vcl::FormBinder& binder) override;
};

extern TForm1* Form1;
// The memory count the instrument reported last.
extern std::int32_t MemoryPositions;
