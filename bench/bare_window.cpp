// A bare Qt Widgets window: the floor the reader's memory and start-up are
// compared with.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(555, 153);
  window.setWindowTitle("q7 bench bare window");
  window.show();
  return QApplication::exec();
}
