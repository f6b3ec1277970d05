// A bare Qt Widgets window: the floor the reader's memory is compared with.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(555, 153);
  window.show();
  return QApplication::exec();
}
