// The application object: the forms it owns, the loop's shape, and how an
// exception reaches the user. The window system's part is the backend's.
#include <string>

#include "vcl/backend.h"
#include "vcl/message_box.h"
#include "vcl/vcl.h"

TApplication* const Application = new TApplication;

TApplication::TApplication()
    : TComponent(nullptr),
      Title([this] { return title_; },
            [this](const std::string& title) {
              // The setter keeps its own copy because ShowException reads title_ for the caption
              // of its box.
              title_ = title;
              vcl::backend::SetApplicationTitle(title);
            }) {}

void TApplication::Initialize(int argc, char** argv) { vcl::backend::InitializeApplication(argc, argv); }

void TApplication::AdoptForm(TForm* form) { forms_.emplace_back(form); }

int TApplication::Run() {
  // Terminate may have been called before the loop starts, for instance from a form's OnCreate.
  // The main form is then never shown and the stored status is returned at once.
  if (terminated_) return exit_status_;
  if (TForm* main = MainForm()) main->Show();
  vcl::backend::RunMessageLoop();
  return exit_status_;
}

void TApplication::Terminate(int status) {
  // The first call decides: Terminate(2) followed by Terminate(0) still leaves 2 as the exit
  // status.
  if (terminated_) return;
  terminated_ = true;
  exit_status_ = status;
  vcl::backend::QuitMessageLoop(status);
}

void TApplication::DestroyForms() { forms_.clear(); }

void TApplication::CloseMainFormFromSignal() { vcl::backend::CloseMainWindowFromSignal(); }

void TApplication::ProcessMessages() { vcl::backend::PumpMessages(); }

void TApplication::ShowCurrentException() {
  try {
    // Rethrows the exception being handled to sort it by type, so this may only be called from
    // inside a catch block; with no exception active, throw; ends the program.
    throw;
  } catch (Exception& exception) {
    ShowException(&exception);
  } catch (...) {
    Exception exception("");
    ShowException(&exception);
  }
}

void TApplication::ShowException(Exception* exception) {
  std::string text = exception->Message.empty() ? std::string("Unknown error.") : exception->Message;
  MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}
