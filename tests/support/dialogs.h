// Answers the next save dialog as a user would: types a name and presses
// Enter, or cancels.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <string>

namespace testing_support {

struct DialogSeen {
  bool shown = false;
  QString title, directory, file_name;
  QStringList filters;
};

// An empty name cancels. The dialog is looked for until it shows.
inline void AnswerSaveDialog(const std::string& name, DialogSeen* seen = nullptr) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, name, seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (seen) {
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->directory = dialog->directory().absolutePath();
        seen->file_name = edit ? edit->text() : QString();
        seen->filters = dialog->nameFilters();
      }
      if (name.empty() || !edit) {
        dialog->reject();
      } else {
        edit->setText(QString::fromStdString(name));
        QTest::keyClick(edit, Qt::Key_Return);
      }
      return;
    }
  });
  timer->start(20);
}

}  // namespace testing_support
