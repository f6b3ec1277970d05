#include <malloc.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmapCache>
#include <QStringList>

#include "vcl/backend.h"
#include "vcl/qt/qt_text.h"

namespace vcl::backend {
namespace {

// "text|pattern|text|pattern" as Qt's name filters. A text that already ends
// with its pattern in parentheses is used as it stands, otherwise the pattern
// is added in parentheses, where Qt looks for it.
QStringList NameFilters(const std::string& filter) {
  QStringList parts = vcl::FromAnsi(filter).split(QChar('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i];
    QString pattern = parts[i + 1];
    pattern.replace(QChar(';'), QChar(' '));
    if (text.endsWith("(" + pattern + ")"))
      filters << text;
    else
      filters << text + " (" + pattern + ")";
  }
  return filters;
}

// As in the Windows dialog, a name with wildcards filters the list instead
// of naming a file: Enter on the initial "*.csv" must not create "*.csv".
class SaveFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    auto* edit = findChild<QLineEdit*>("fileNameEdit");
    QString typed = edit ? edit->text().trimmed() : QString();
    if (typed.contains(QChar('*')) || typed.contains(QChar('?'))) {
      setNameFilter(typed);
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

namespace {

std::string RunSaveDialog(Native owner, const SaveDialogRequest& request) {
  SaveFileDialog dialog(static_cast<QWidget*>(owner), FromAnsi(request.title));
  // Qt's own dialog, the same on every desktop, and one tests can drive.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // An existing file is replaced only after the dialog's own question;
  // No returns to the dialog.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setDirectory(QDir(FromLocalPath(request.initial_dir)).absolutePath());
  QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.file_name.empty()) dialog.selectFile(FromLocalPath(request.file_name));
  if (dialog.exec() != QDialog::Accepted) return {};
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  QDir::setCurrent(QFileInfo(chosen.front()).absolutePath());
  return ToLocalPath(QDir::toNativeSeparators(chosen.front()));
}

}  // namespace

std::string ChooseSaveFile(Native owner, const SaveDialogRequest& request) {
  std::string chosen = RunSaveDialog(owner, request);
  // What the dialog took (its folder model, its views) is freed by now;
  // the C library keeps freed memory for later unless asked to give it back.
  QPixmapCache::clear();
  malloc_trim(0);
  return chosen;
}

}  // namespace vcl::backend
