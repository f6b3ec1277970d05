#include "app/form_window.h"

#include "app/Unit1.h"
#include "vcl/message_box.h"

void FormWindow::SetStatusText(const char* text) { form_.StatusBar1->SimpleText = text; }

void FormWindow::SetLabelText(WindowLabel label, const char* text) {
  TLabel* target = label == WindowLabel::kCount          ? form_.Label1
                   : label == WindowLabel::kCountCaption ? form_.Label2
                                                         : form_.Label3;
  target->Caption = text;
}

void FormWindow::ShowPortInUse(const std::string& where) {
  form_.Label3->Hint = where;
  form_.Label1->Hint = where;
}

void FormWindow::ShowButton(WindowButton button, bool visible) {
  TButton* target = button == WindowButton::kConnect ? form_.Button1
                    : button == WindowButton::kSave  ? form_.Button2
                                                     : form_.Button4;
  const bool shown_again = visible && !target->Visible;
  target->Visible = visible;
  // Connect comes back when the device has gone: the next Enter is meant
  // for it, not for Exit.
  if (shown_again && button == WindowButton::kConnect) target->SetFocus();
}

void FormWindow::EnableTimer(WindowTimer timer, bool enabled) {
  (timer == WindowTimer::kReceivePoll ? form_.Timer1 : form_.Timer3)->Enabled = enabled;
}

void FormWindow::PumpEvents() { Application->ProcessMessages(); }

void FormWindow::RunConnect() { form_.Button1->Click(); }

// "Memory positions available in instrument: 0"; the count's first line, as
// the reply's prompt after it is no part of what a person reads.
void FormWindow::AnnounceInstrumentState() {
  std::string caption = form_.Label2->Caption;
  std::string count = form_.Label1->Caption;
  count = count.substr(0, count.find_first_of("\r\n"));
  form_.StatusBar1->Announce(caption.empty() ? std::string(form_.Label3->Caption) : caption + " " + count);
}

BoxAnswer FormWindow::ShowMessageBox(const char* text, const char* caption, BoxButtons buttons) {
  int answer = MessageBoxA(nullptr, text, caption, buttons == BoxButtons::kYesNo ? MB_YESNO : MB_OK);
  if (buttons == BoxButtons::kOk) return BoxAnswer::kOk;
  return answer == IDYES ? BoxAnswer::kYes : BoxAnswer::kNo;
}

bool FormWindow::EndRequested() const { return Application->Terminated(); }

std::string FormWindow::ChooseSaveFile(const SaveDialogSettings& settings) {
  TSaveDialog* dialog = form_.SaveDialog1;
  dialog->InitialDir = settings.initial_dir;
  dialog->Title = settings.title;
  dialog->FileName = settings.file_name;
  dialog->Filter = settings.filter;
  if (!dialog->Execute()) return {};
  return dialog->FileName;
}
