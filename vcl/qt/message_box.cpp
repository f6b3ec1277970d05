#include "vcl/message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include "vcl/qt/qt_text.h"
#include "vcl/vcl.h"

namespace {

// A box without a Cancel button: Escape and the close box must not answer it.
class QuestionBox : public QMessageBox {
 public:
  explicit QuestionBox(bool answerable_by_escape) : escape_answers_(answerable_by_escape) {}
  bool answered = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && !escape_answers_) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!answered && !escape_answers_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  bool escape_answers_;
};

}  // namespace

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const bool yes_no = (uType & 0xF) == MB_YESNO;
  QuestionBox box(!yes_no);
  box.setWindowTitle(vcl::FromAnsi(lpCaption ? lpCaption : ""));
  box.setTextFormat(Qt::PlainText);
  box.setText(vcl::FromAnsi(lpText ? lpText : ""));
  box.setIcon((uType & MB_ICONERROR) ? QMessageBox::Critical : QMessageBox::NoIcon);
  QPushButton* yes = nullptr;
  QPushButton* ok = nullptr;
  if (yes_no) {
    yes = box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
    box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                       ~Qt::WindowCloseButtonHint);
  } else {
    ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
  }
  // Owned by no window and not modal: the main window stays enabled and its
  // timers run while the box waits on its own loop.
  box.setWindowModality(Qt::NonModal);
  // Yet it stays over the main window (the window manager keeps a transient
  // window above the one it is for): a click on the main window must never
  // hide the question behind it.
  QWidget* main = Application->MainForm() != nullptr ? static_cast<QWidget*>(Application->MainForm()->NativeWindow())
                                                     : QApplication::activeWindow();
  if (main != nullptr && main->windowHandle() != nullptr) {
    box.winId();
    box.windowHandle()->setTransientParent(main->windowHandle());
  }
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::buttonClicked, &loop, [&](QAbstractButton*) {
    box.answered = true;
    loop.quit();
  });
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (yes_no) return clicked == yes ? IDYES : IDNO;
  return IDOK;
}
