// A bare Qt Widgets window: the floor the reader's memory and start-up are
// compared with. With a number of milliseconds as its argument, a timer
// ticks at that interval and does nothing: the floor of the reader idling,
// which polls its port at such a tick.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(555, 153);
  window.setWindowTitle("q7 bench bare window");
  QTimer tick;
  if (argc > 1 && std::atoi(argv[1]) > 0) tick.start(std::atoi(argv[1]));
  window.show();
  return QApplication::exec();
}
