#include "app/Unit1.h"

#include <cstdlib>

#include "instrument/connect.h"
#include "instrument/download.h"
#include "instrument/erase.h"
#include "vcl/message_box.h"

extern const char kUnit1Form[];

TForm1* Form1 = nullptr;
std::int32_t MemoryPositions = 0;

TForm1::TForm1(TComponent* Owner) : TForm(Owner, kUnit1Form) {}

void TForm1::Bind(vcl::FormBinder& binder) {
  binder.Component("Label3", Label3);
  binder.Component("Label2", Label2);
  binder.Component("Label1", Label1);
  binder.Component("Button1", Button1);
  binder.Component("Button4", Button4);
  binder.Component("Button2", Button2);
  binder.Component("Button3", Button3);
  binder.Component("StatusBar1", StatusBar1);
  binder.Component("Timer1", Timer1);
  binder.Component("Timer3", Timer3);
  binder.Component("SaveDialog1", SaveDialog1);
  binder.Handler("FormCreate", &TForm1::FormCreate);
  binder.Handler("Button1Click", &TForm1::Button1Click);
  binder.Handler("Button2Click", &TForm1::Button2Click);
  binder.Handler("Button3Click", &TForm1::Button3Click);
  binder.Handler("Button4Click", &TForm1::Button4Click);
  binder.Handler("Timer1Timer", &TForm1::Timer1Timer);
  binder.Handler("Timer3Timer", &TForm1::Timer3Timer);
}

// Start-up: runs while the window is created, before it is first shown.
void TForm1::FormCreate(TObject*) {
  ComHandle = INVALID_HANDLE_VALUE;
  Caption = "Duriraz Pro Q7/M Mux-test reader.  V1.0";
  StatusBar1->SimpleText = "";
  Button1->Click();
  Application->ProcessMessages();
  Sleep(300);
  StatusBar1->SimpleText = "";
}

// Connect.
void TForm1::Button1Click(TObject*) {
  if (ConnectInstrument(*this, *this, &MemoryPositions) == ConnectResult::kNoCount) std::exit(1);
}

// Save to file.
void TForm1::Button2Click(TObject*) { DownloadMeasurements(*this, *this); }

// Exit.
void TForm1::Button3Click(TObject*) {
  CloseHandle(ComHandle);
  std::exit(0);
}

// Clear instrument memory.
void TForm1::Button4Click(TObject*) { EraseMemory(*this, *this); }

// The receive poll.
void TForm1::Timer1Timer(TObject*) {
  switch (ReceivePoll()) {
    case PollResult::kTooMuchWaiting:
      std::exit(1);
    case PollResult::kDeviceGone:
      ShowNotFound(*this, true);
      break;
    case PollResult::kNothing:
    case PollResult::kReceived:
      break;
  }
}

// Clears the status line once, 3000 ms after it was set.
void TForm1::Timer3Timer(TObject*) {
  StatusBar1->SimpleText = "";
  Timer3->Enabled = false;
}

void TForm1::SetStatusText(const char* text) { StatusBar1->SimpleText = text; }

void TForm1::SetLabelText(WindowLabel label, const char* text) {
  TLabel* target = label == WindowLabel::kLabel1 ? Label1 : label == WindowLabel::kLabel2 ? Label2 : Label3;
  target->Caption = text;
}

void TForm1::ShowButton(WindowButton button, bool visible) {
  TButton* target = button == WindowButton::kButton1 ? Button1 : button == WindowButton::kButton2 ? Button2 : Button4;
  target->Visible = visible;
}

void TForm1::EnableTimer(WindowTimer timer, bool enabled) {
  (timer == WindowTimer::kTimer1 ? Timer1 : Timer3)->Enabled = enabled;
}

void TForm1::PumpEvents() { Application->ProcessMessages(); }

void TForm1::PumpPaintEvents() { Application->ProcessPaintMessages(); }

void TForm1::RunConnect() { Button1->Click(); }

int TForm1::MessageBox(const char* text, const char* caption, UINT type) {
  return MessageBoxA(nullptr, text, caption, type);
}

std::string TForm1::ChooseSaveFile(const SaveDialogSettings& settings) {
  SaveDialog1->InitialDir = settings.initial_dir;
  SaveDialog1->Title = settings.title;
  SaveDialog1->FileName = settings.file_name;
  SaveDialog1->Filter = settings.filter;
  if (!SaveDialog1->Execute()) return {};
  return SaveDialog1->FileName;
}
