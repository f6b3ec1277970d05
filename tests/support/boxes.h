// Answers the message boxes that appear while a test runs, and remembers them.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

struct SeenBox {
  std::string text;
  std::string caption;
  bool yes_no = false;
  bool main_window_enabled = true;
};

class BoxAnswerer {
 public:
  // answer: QMessageBox::Yes or No for Yes/No boxes (No unless told);
  // OK boxes always get OK.
  // Each box's text also goes to stderr, where a death test can see it.
  explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Check(); });
    timer_.start(20);
  }
  const std::vector<SeenBox>& seen() const { return seen_; }
  // The most boxes seen open at once.
  int max_visible() const { return max_visible_; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const SeenBox& b : seen_) out.push_back(b.text);
    return out;
  }

 private:
  void Check() {
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) ++visible;
    if (visible > max_visible_) max_visible_ = visible;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // Boxes live on the stack: a later one may reuse an earlier one's address.
      if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
      box->setProperty("answered", true);
      SeenBox seen;
      seen.text = box->text().toStdString();
      seen.caption = box->windowTitle().toStdString();
      seen.yes_no = box->button(QMessageBox::Yes) != nullptr;
      for (QWidget* other : QApplication::topLevelWidgets())
        if (other != box && other->isVisible() && !qobject_cast<QMessageBox*>(other))
          seen.main_window_enabled = seen.main_window_enabled && other->isEnabled();
      std::fprintf(stderr, "box: [%s] %s\n", seen.caption.c_str(), seen.text.c_str());
      seen_.push_back(seen);
      QAbstractButton* button = box->button(seen.yes_no ? answer_ : QMessageBox::Ok);
      if (button == nullptr) button = box->button(seen.yes_no ? QMessageBox::No : QMessageBox::Ok);
      if (button) button->click();
    }
  }

  QMessageBox::StandardButton answer_;
  QTimer timer_;
  std::vector<SeenBox> seen_;
  int max_visible_ = 0;
};

}  // namespace testing_support
