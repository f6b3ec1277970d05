#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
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

// The signals that ask a process to end (logout, shutdown, Ctrl+C, a closed
// terminal) reach the loop through a pipe: a handler may do no more than
// write, and the form's close runs as any other event.
int end_request_pipe[2] = {-1, -1};
volatile sig_atomic_t end_requested = 0;
// When the waiting request came, in seconds of the monotonic clock.
volatile sig_atomic_t end_requested_at = 0;

// A request that has waited this long means the program is stuck where the
// loop does not run (a write the port never takes).
constexpr int kStuckSeconds = 3;

int MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<int>(now.tv_sec);
}

// Further requests while one waits (Ctrl+C pressed twice, a desktop that
// sends SIGTERM to every process twice) are the same request: the program
// still ends as Exit does. Only once the first has waited for seconds does
// a signal end it with its own action; whoever lifts marks on the way out
// (the serial layer) sees the default action in place.
void RequestEnd(int signal) {
  int saved_errno = errno;
  if (end_requested) {
    if (MonotonicSeconds() - end_requested_at >= kStuckSeconds) {
      ::signal(signal, SIG_DFL);
      raise(signal);
    }
    errno = saved_errno;
    return;
  }
  end_requested = signal;
  end_requested_at = MonotonicSeconds();
  char byte = static_cast<char>(signal);
  ssize_t ignored = write(end_request_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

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

void CloseOnEndRequests() {
  if (pipe2(end_request_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(end_request_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    int signal = 0;
    for (ssize_t n; (n = read(end_request_pipe[0], bytes, sizeof bytes)) > 0;)
      signal = static_cast<unsigned char>(bytes[n - 1]);
    if (Application->MainForm() == nullptr) {
      // Nothing to close: end as the signal would have.
      ::signal(signal, SIG_DFL);
      raise(signal);
    }
    CloseMainForm();
    end_requested = 0;
  });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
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

// The process's own arguments, so that the window system's options (such as
// -platform) reach it; they live as long as the application does.
std::vector<char*>& CommandLine() {
  static std::string text;
  static std::vector<char*> args;
  if (!args.empty()) return args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at < text.size(); at = text.find('\0', at) + 1) args.push_back(&text[at]);
  if (args.empty()) args.push_back(program_invocation_name);
  args.push_back(nullptr);
  return args;
}

}  // namespace

namespace vcl::backend {

void InitializeApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = static_cast<int>(CommandLine().size()) - 1;
  new QApplication(argc, CommandLine().data());  // lives to the end of the process, as the application does
  QApplication::setQuitOnLastWindowClosed(true);
  SubstituteWindowsFonts();
  LoadApplicationIcon();
  vcl::InstallAccessibleRoles();
  CloseOnEndRequests();
  QCoreApplication::instance()->installNativeEventFilter(new DestroyedWindowWatcher);
}

// The name the desktop shows (X11 window class, launcher). Not the display
// name: Qt would append that to every caption.
void SetApplicationTitle(const std::string& title) {
  QCoreApplication::setApplicationName(vcl::FromAnsi(title));
  QGuiApplication::setDesktopFileName(vcl::FromAnsi(title));
}

void RunMessageLoop() { QApplication::exec(); }

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void PumpPaintMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace vcl::backend
