#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <cerrno>

#include "vcl/message_box.h"
#include "vcl/qt_text.h"
#include "vcl/vcl.h"

namespace {

// The window library's fonts are not on Linux; Liberation Sans has the
// metrics of the standard Windows sans, so texts fit their controls as there.
void SubstituteWindowsFonts() {
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("Microsoft Sans Serif", "Liberation Sans");
}

// The program's icon, in every size it brings as resources under
// :/application/icons (the window library's habit of an icon resource).
void LoadApplicationIcon() {
  QDir icons(":/application/icons");
  QIcon icon;
  for (const QString& file : icons.entryList({"*.png"})) icon.addFile(icons.filePath(file));
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

}  // namespace

TApplication* const Application = new TApplication;

TApplication::TApplication()
    : TComponent(nullptr),
      Title([this] { return title_; },
            [this](const std::string& title) {
              title_ = title;
              // The name the desktop shows (X11 window class, launcher). Not
              // the display name: Qt would append that to every caption.
              QCoreApplication::setApplicationName(vcl::FromAnsi(title));
              QGuiApplication::setDesktopFileName(vcl::FromAnsi(title));
            }) {}

void TApplication::Initialize() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char* argv[] = {program_invocation_name, nullptr};
  new QApplication(argc, argv);  // lives to the end of the process, as this object does
  QApplication::setQuitOnLastWindowClosed(true);
  SubstituteWindowsFonts();
  LoadApplicationIcon();
}

void TApplication::AdoptForm(TForm* form) { forms_.emplace_back(form); }

void TApplication::Run() {
  if (TForm* main = MainForm()) main->Show();
  QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::ProcessPaintMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TApplication::ShowException(Exception* exception) {
  std::string text = exception->Message.empty() ? std::string("Unknown error.") : exception->Message;
  MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}
