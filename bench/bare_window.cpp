// A bare Qt Widgets window: the floor the reader's memory, start-up and
// scan are compared with.
//   bare_window [TICK_MS] [--scan-first | --scan-on-click]
// With a number of milliseconds, a timer ticks at that interval and does
// nothing: the floor of the reader idling, which polls its port at such a
// tick. --scan-first does, before the window shows, the least a start-up
// scan must do (open every port and pump once after each, with the pauses
// the design waits); --scan-on-click does the same scan when the window is
// clicked, and sends a carriage return to the first port that opens: the
// floor of Connect's scan. The ports are the files com1 ... com255 in
// Q7READER_PORT_DIR, as the reader's are.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Both banks, as the reader scans them; true once a port opened and took
// the probe's carriage return.
bool Scan() {
  const char* dir = std::getenv("Q7READER_PORT_DIR");
  std::string folder = dir != nullptr ? dir : "/nonexistent";
  for (int bank : {0, 128}) {
    for (int i = 1; i <= 127; ++i) {
      std::string path = folder + "/com" + std::to_string(bank + i);
      int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        bool sent = write(fd, "\r", 1) == 1;
        close(fd);
        return sent;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Pause(200);
  }
  return false;
}

class Window : public QWidget {
 public:
  explicit Window(bool scan_on_click) : scan_on_click_(scan_on_click) {}

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (scan_on_click_) Scan();
  }

 private:
  bool scan_on_click_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  bool scan_first = false, scan_on_click = false;
  int tick_ms = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan-first") == 0)
      scan_first = true;
    else if (std::strcmp(argv[i], "--scan-on-click") == 0)
      scan_on_click = true;
    else
      tick_ms = std::atoi(argv[i]);
  }
  Window window(scan_on_click);
  window.resize(555, 153);
  window.setWindowTitle("q7 bench bare window");
  QTimer tick;
  if (tick_ms > 0) tick.start(tick_ms);
  if (scan_first) {
    Scan();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Pause(300);
  }
  window.show();
  return QApplication::exec();
}
