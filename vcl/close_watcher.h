// Tells a form that its window is being closed, whoever closes it.
#pragma once

#include <QEvent>
#include <QObject>

class TForm;

namespace vcl {

class CloseWatcher : public QObject {
 public:
  CloseWatcher(TForm* form, QObject* parent) : QObject(parent), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm* form_;
};

}  // namespace vcl
