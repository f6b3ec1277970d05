// Labels, buttons, the status bar and timers on Qt widgets.
#include <QAccessible>
#include <iterator>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "vcl/accessibility.h"
#include "vcl/qt_text.h"
#include "vcl/vcl.h"

namespace {

// Windows' status-bar font has a character height of 12 pixels.
constexpr int kStatusFontPixels = 12;
constexpr const char* kStatusFontFamily = "MS Sans Serif";

}  // namespace

TControl::TControl(TForm* owner, QWidget* widget)
    : TComponent(owner),
      // The control's own flag, as the window library has it: a control on a
      // window not yet shown still counts as visible.
      Visible([widget] { return !widget->isHidden(); }, [widget](const bool& on) { widget->setVisible(on); }),
      Left([widget] { return widget->x(); }, [widget](const int& v) { widget->move(v, widget->y()); }),
      Top([widget] { return widget->y(); }, [widget](const int& v) { widget->move(widget->x(), v); }),
      Width([widget] { return widget->width(); }, [widget](const int& v) { widget->resize(v, widget->height()); }),
      Height([widget] { return widget->height(); }, [widget](const int& v) { widget->resize(widget->width(), v); }),
      widget_(widget) {}

TLabel::TLabel(TForm* owner)
    : TControl(owner, new QLabel(owner->Window())),
      Caption([this] { return caption_; },
              [this](const std::string& text) {
                caption_ = text;
                label_->setText(vcl::WithoutAccelerators(vcl::FromAnsi(text)));
                label_->adjustSize();
              }),
      label_(static_cast<QLabel*>(Widget())) {
  // Nothing a label shows is ever taken as markup: replies from the device
  // end up here.
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setContentsMargins(0, 0, 0, 0);
  label_->setMargin(0);
}

void TLabel::SetFocusControl(TControl* control) { label_->setBuddy(control->Widget()); }

TButton::TButton(TForm* owner)
    : TControl(owner, new QPushButton(owner->Window())),
      Caption([this] { return caption_; },
              [this](const std::string& text) {
                caption_ = text;
                // QPushButton takes '&' as the accelerator mark itself.
                button_->setText(vcl::FromAnsi(text));
              }),
      button_(static_cast<QPushButton*>(Widget())) {
  // Enter clicks the focused button; none is the dialog's default.
  button_->setAutoDefault(true);
  button_->setDefault(false);
  button_->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(button_, &QPushButton::clicked, button_, [this, owner] { owner->UserClicked(this); });
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

// The bar's own message is its simple text: drawn as plain text, and a new
// text repaints the bar alone, with no layout to redo.
TStatusBar::TStatusBar(TForm* owner)
    : TControl(owner, new QStatusBar(owner->Window())),
      SimpleText([this] { return simple_text_; },
                 [this](const std::string& text) {
                   simple_text_ = text;
                   bar_->showMessage(vcl::FromAnsi(text));
                   Announce(text);
                 }),
      bar_(static_cast<QStatusBar*>(Widget())) {
  // Never shown: screen readers hear a notification when it "appears".
  for (QWidget*& announcer : announcers_) {
    announcer = new QWidget(bar_);
    announcer->hide();
    announcer->setProperty(vcl::kAccessibleRole, vcl::kRoleNotification);
  }
  bar_->setSizeGripEnabled(false);
  QFont font(kStatusFontFamily);
  font.setPixelSize(kStatusFontPixels);
  bar_->setFont(font);
}

// A running count ("Receiving... 5120 bytes") is announced once a second at
// most; any other new text at once.
void TStatusBar::Announce(const std::string& text) {
  if (text.empty() || !QAccessible::isActive()) return;
  long long now = QDateTime::currentMSecsSinceEpoch();
  bool same_kind = text.compare(0, 6, announced_, 0, 6) == 0;
  if (same_kind && now - announced_at_ms_ < 1000) return;
  announced_ = text;
  announced_at_ms_ = now;
  QWidget* announcer = announcers_[next_announcer_];
  next_announcer_ = (next_announcer_ + 1) % static_cast<int>(std::size(announcers_));
  announcer->setAccessibleName(vcl::FromAnsi(text));
  QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

TTimer::TTimer(TForm* owner)
    : TComponent(owner),
      Enabled([this] { return timer_->isActive(); },
              [this](const bool& on) {
                // QTimer::start() on a running timer would restart its period.
                if (on && !timer_->isActive()) timer_->start();
                if (!on && timer_->isActive()) timer_->stop();
              }),
      Interval([this] { return timer_->interval(); }, [this](const int& ms) { timer_->setInterval(ms); }),
      timer_(new QTimer(owner->Window())) {
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, timer_, [this, owner] {
    if (OnTimer) owner->RunHandler(OnTimer, this);
  });
}
