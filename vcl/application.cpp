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
              title_ = title;
              vcl::backend::SetApplicationTitle(title);
            }) {}

void TApplication::Initialize() { vcl::backend::InitializeApplication(); }

void TApplication::AdoptForm(TForm* form) { forms_.emplace_back(form); }

void TApplication::Run() {
  if (TForm* main = MainForm()) main->Show();
  vcl::backend::RunMessageLoop();
}

void TApplication::ProcessMessages() { vcl::backend::PumpMessages(); }

void TApplication::ProcessPaintMessages() { vcl::backend::PumpPaintMessages(); }

void TApplication::ShowException(Exception* exception) {
  std::string text = exception->Message.empty() ? std::string("Unknown error.") : exception->Message;
  MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}
