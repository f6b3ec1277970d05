#include <fcntl.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/qt/accessibility.h"
#include "vcl/qt/qt_text.h"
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

// A close asked for from a signal handler reaches the loop through a pipe:
// a handler may do no more than write, and the close runs as any other
// event.
int close_request_pipe[2] = {-1, -1};

void CloseMainForm() {
  if (TForm* main = Application->MainForm()) main->Close();
}

// From the event loop, not from inside the event that saw the window go.
void CloseMainFormSoon() {
  static QTimer* const timer = [] {
    auto* t = new QTimer(QCoreApplication::instance());
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, t, [] { CloseMainForm(); });
    return t;
  }();
  timer->start(0);
}

void CloseOnRequestsFromSignals() {
  if (pipe2(close_request_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(close_request_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    while (read(close_request_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (Application->MainForm() != nullptr)
      CloseMainForm();
    else
      Application->Terminate(0);  // nothing to close: the program ends as it would have
  });
}

// A window destroyed by another client (xdotool windowclose, a window
// manager's kill) leaves Qt's widget behind, invisible; the X server says so
// with a DestroyNotify, which is taken as the window's close.
class DestroyedWindowWatcher : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    // The X protocol's DestroyNotify: code 17, the destroyed window at byte 8.
    const auto* bytes = static_cast<const unsigned char*>(message);
    if ((bytes[0] & 0x7f) != 17) return false;
    std::uint32_t window = 0;
    std::memcpy(&window, bytes + 8, sizeof window);
    TForm* main = Application->MainForm();
    if (main != nullptr && static_cast<QWidget*>(main->NativeWindow())->internalWinId() == window) {
      CloseMainFormSoon();
    }
    return false;
  }
};

// A key held down repeats where it went down: the repeats of an Enter that
// answered a box must not click the button that has the focus in the main
// window once the box has gone (Exit, after an erase hid the rest). A
// repeated key reaching another window than its press is dropped.
class RepeatedKeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) {
      if (event->type() == QEvent::KeyPress) {
        pressed_key_ = key->key();
        pressed_in_ = widget->window();
      }
      return false;
    }
    return key->key() != pressed_key_ || pressed_in_.isNull() || pressed_in_ != widget->window();
  }

 private:
  int pressed_key_ = 0;
  QPointer<QWidget> pressed_in_;
};

// Descriptors the message loop waits on beside its own.
void WatchDescriptorsInTheLoop() {
  auto& watcher = vcl::backend::DescriptorWatcher();
  watcher.start = [](int descriptor, std::function<void()> readable) -> vcl::backend::Native {
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readable = std::move(readable)] { readable(); });
    return notifier;
  };
  watcher.stop = [](vcl::backend::Native notifier) { delete static_cast<QSocketNotifier*>(notifier); };
}

// Without a display Qt ends the process with SIGABRT after a screenful of
// its own about plugins and reinstalling. The user gets one line saying what
// is wrong and what to do, and the program a status of its own.
std::string program_name = "program";
QtMessageHandler qt_handler = nullptr;

void WhileConnectingToTheDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string line = program_name + ": ";
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
      line += "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    else
      line += std::string("cannot open the window on the display (DISPLAY=") + (display ? display : "") +
              ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
    line += "; start it in a desktop session, or over ssh -X\n";
    std::fputs(line.c_str(), stderr);
    std::_Exit(vcl::kNoDisplayStatus);
  }
  // The platform plugin's complaints before the end say the same at length.
  if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  if (qt_handler != nullptr) qt_handler(type, context, message);
}

}  // namespace

namespace vcl::backend {

void InitializeApplication(int argc, char** argv) {
  if (QCoreApplication::instance() != nullptr) return;
  // Qt keeps both, and may take its own options out of them.
  static int kept_argc = argc;
  static std::vector<char*> kept_argv(argv, argv + argc);
  kept_argv.push_back(nullptr);
  if (argc > 0 && argv[0] != nullptr) program_name = QDir(QString::fromLocal8Bit(argv[0])).dirName().toStdString();
  qt_handler = qInstallMessageHandler(WhileConnectingToTheDisplay);
  new QApplication(kept_argc, kept_argv.data());  // lives to the end of the process, as the application does
  qInstallMessageHandler(qt_handler);
  QApplication::setQuitOnLastWindowClosed(true);
  SubstituteWindowsFonts();
  LoadApplicationIcon();
  vcl::InstallAccessibleRoles();
  CloseOnRequestsFromSignals();
  WatchDescriptorsInTheLoop();
  QCoreApplication::instance()->installEventFilter(new RepeatedKeyFilter(QCoreApplication::instance()));
  QCoreApplication::instance()->installNativeEventFilter(new DestroyedWindowWatcher);
}

// The name the desktop shows (X11 window class, launcher). Not the display
// name: Qt would append that to every caption.
void SetApplicationTitle(const std::string& title) {
  QCoreApplication::setApplicationName(vcl::FromAnsi(title));
  QGuiApplication::setDesktopFileName(vcl::FromAnsi(title));
}

void RunMessageLoop() { QApplication::exec(); }

// Qt ends every loop that runs, the local loops of boxes and dialogs too.
void QuitMessageLoop(int status) { QCoreApplication::exit(status); }

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void CloseMainWindowFromSignal() {
  char byte = 1;
  ssize_t ignored = write(close_request_pipe[1], &byte, 1);  // async-signal-safe
  (void)ignored;
}

}  // namespace vcl::backend
