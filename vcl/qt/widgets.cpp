// The window library's forms, controls and timers on Qt 6 Widgets.
#include <QAccessible>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <iterator>

#include "vcl/backend.h"
#include "vcl/qt/accessibility.h"
#include "vcl/qt/qt_text.h"

namespace vcl::backend {
namespace {

QWidget* W(Native native) { return static_cast<QWidget*>(native); }

// Runs the form's closing whoever closes its window.
class CloseWatcher : public QObject {
 public:
  CloseWatcher(std::function<void()> closing, QObject* parent) : QObject(parent), closing_(std::move(closing)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) closing_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> closing_;
};

// The bar's own message is its simple text: drawn as plain text, and a new
// text repaints the bar alone, with no layout to redo. Screen readers do not
// speak a bar's changes by themselves: the bar announces them.
class AnnouncingStatusBar : public QStatusBar {
 public:
  explicit AnnouncingStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    // Never shown: screen readers hear a notification when it "appears".
    for (QWidget*& announcer : announcers_) {
      announcer = new QWidget(this);
      announcer->hide();
      announcer->setProperty(kAccessibleRole, kRoleNotification);
    }
  }

  // A running count ("Receiving... 5120 bytes") is announced once a second
  // at most; any other new text at once.
  void Announce(const std::string& text) {
    if (text.empty() || !QAccessible::isActive()) return;
    long long now = QDateTime::currentMSecsSinceEpoch();
    bool same_kind = text.compare(0, 6, announced_, 0, 6) == 0;
    if (same_kind && now - announced_at_ms_ < 1000) return;
    announced_ = text;
    announced_at_ms_ = now;
    // A screen reader reads an announcement's text when it gets to it: each
    // of the last few keeps its own, so a busy reader hears them in order.
    QWidget* announcer = announcers_[next_];
    next_ = (next_ + 1) % static_cast<int>(std::size(announcers_));
    announcer->setAccessibleName(FromAnsi(text));
    QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }

 private:
  QWidget* announcers_[8];
  int next_ = 0;
  std::string announced_;
  long long announced_at_ms_ = 0;
};

}  // namespace

Native CreateFormWindow(std::function<void()> closing) {
  auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  window->setAutoFillBackground(true);
  window->setProperty(kAccessibleRole, kRoleFrame);
  window->installEventFilter(new CloseWatcher(std::move(closing), window));
  return window;
}

void DestroyFormWindow(Native window) { delete W(window); }

void SetCaption(Native window, const std::string& text) { W(window)->setWindowTitle(FromAnsi(text)); }

void SetClientSize(Native window, int width, int height) {
  if (width >= 0) W(window)->setFixedWidth(width);
  if (height >= 0) W(window)->setFixedHeight(height);
}

void ShowFormWindow(Native native) {
  QWidget* window = W(native);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  window->show();
  window->activateWindow();
}

void CloseFormWindow(Native window) { W(window)->close(); }

Native CreateLabel(Native window) {
  auto* label = new QLabel(W(window));
  // Nothing a label shows is ever taken as markup: replies from the device
  // end up here.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 0);
  label->setMargin(0);
  return label;
}

void SetHint(Native control, const std::string& text) {
  QString hint = vcl::FromAnsi(text);
  W(control)->setToolTip(hint);
  W(control)->setAccessibleDescription(hint);
}

Native CreateButton(Native window, std::function<void()> clicked) {
  auto* button = new QPushButton(W(window));
  // Enter clicks the focused button; none is the dialog's default.
  button->setAutoDefault(true);
  button->setDefault(false);
  button->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(button, &QPushButton::clicked, button, [clicked = std::move(clicked)] { clicked(); });
  return button;
}

Native CreateStatusBar(Native window) { return new AnnouncingStatusBar(W(window)); }

void SetFont(Native widget, const std::string& family, int pixels) {
  QFont font = W(widget)->font();
  if (!family.empty()) font.setFamily(FromAnsi(family));
  if (pixels > 0) font.setPixelSize(pixels);
  W(widget)->setFont(font);
}

bool IsShown(Native control) { return !W(control)->isHidden(); }

void SetShown(Native control, bool shown) { W(control)->setVisible(shown); }

Rect Geometry(Native control) {
  QRect r = W(control)->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

void SetGeometry(Native control, const Rect& rect) {
  W(control)->move(rect.left, rect.top);
  W(control)->resize(rect.width, rect.height);
}

void SetLabelText(Native native, const std::string& text) {
  auto* label = static_cast<QLabel*>(W(native));
  label->setText(WithoutAccelerators(FromAnsi(text)));
  label->adjustSize();
}

void SetLabelFor(Native label, Native control) { static_cast<QLabel*>(W(label))->setBuddy(W(control)); }

// QPushButton takes '&' as the accelerator mark itself.
void SetButtonText(Native button, const std::string& text) {
  static_cast<QPushButton*>(W(button))->setText(FromAnsi(text));
}

void SetStatusText(Native bar, const std::string& text) {
  static_cast<AnnouncingStatusBar*>(W(bar))->showMessage(FromAnsi(text));
}

void AnnounceStatusText(Native bar, const std::string& text) {
  static_cast<AnnouncingStatusBar*>(W(bar))->Announce(text);
}

void SetTabOrder(const std::vector<Native>& buttons) {
  for (std::size_t i = 1; i < buttons.size(); ++i) QWidget::setTabOrder(W(buttons[i - 1]), W(buttons[i]));
}

void Focus(Native control) { W(control)->setFocus(Qt::TabFocusReason); }

bool HasFocus(Native control) { return W(control)->window()->focusWidget() == W(control); }

Native CreateTimer(Native window, std::function<void()> tick) {
  auto* timer = new QTimer(W(window));
  timer->setTimerType(Qt::PreciseTimer);
  // Qt does not re-enter a timer whose tick is still running (in a message
  // box's loop, say): a tick never nests inside itself.
  QObject::connect(timer, &QTimer::timeout, timer, [tick = std::move(tick)] { tick(); });
  return timer;
}

bool TimerRunning(Native timer) { return static_cast<QTimer*>(timer)->isActive(); }

void SetTimerRunning(Native native, bool running) {
  auto* timer = static_cast<QTimer*>(native);
  // QTimer::start() on a running timer would restart its period.
  if (running && !timer->isActive()) timer->start();
  if (!running && timer->isActive()) timer->stop();
}

int TimerInterval(Native timer) { return static_cast<QTimer*>(timer)->interval(); }

void SetTimerInterval(Native timer, int milliseconds) { static_cast<QTimer*>(timer)->setInterval(milliseconds); }

}  // namespace vcl::backend
