// Labels, buttons, the status bar, timers and the save dialog: their
// properties, on the backend's controls.
#include <chrono>

#include "vcl/backend.h"
#include "vcl/form_properties.h"
#include "vcl/vcl.h"

namespace backend = vcl::backend;

namespace {

// Windows' status-bar font has a character height of 12 pixels.
constexpr int kStatusFontPixels = 12;
constexpr const char* kStatusFontFamily = "MS Sans Serif";
// A frame of the screen, at 60 per second.
constexpr auto kStatusFrame = std::chrono::milliseconds(16);

// One side of a control's geometry, read and set through the backend.
Property<int> GeometryProperty(void* native, int backend::Rect::*side) {
  return Property<int>([native, side] { return backend::Geometry(native).*side; },
                       [native, side](const int& value) {
                         // The backend takes whole rectangles, so the other three sides are read
                         // back first. Setting left to 20 on {8, 10, 75, 25} writes {20, 10, 75,
                         // 25}.
                         backend::Rect rect = backend::Geometry(native);
                         rect.*side = value;
                         backend::SetGeometry(native, rect);
                       });
}

}  // namespace

TControl::TControl(TForm* owner, void* native)
    : TComponent(owner),
      Visible([native] { return backend::IsShown(native); },
              [this, native](const bool& on) {
                // Asked before the control is hidden, because afterwards the backend may already
                // have moved the focus. Showing a control, or hiding one already hidden, never
                // triggers a refocus.
                const bool had_focus = !on && backend::IsShown(native) && backend::HasFocus(native);
                backend::SetShown(native, on);
                if (had_focus && form_ != nullptr) form_->FocusedControlHidden();
              }),
      Left(GeometryProperty(native, &backend::Rect::left)),
      Top(GeometryProperty(native, &backend::Rect::top)),
      Width(GeometryProperty(native, &backend::Rect::width)),
      Height(GeometryProperty(native, &backend::Rect::height)),
      Hint([this] { return hint_; },
           [this](const std::string& text) {
             hint_ = text;
             backend::SetHint(native_, text);
           }),
      form_(owner),
      native_(native) {}

TLabel::TLabel(TForm* owner)
    : TControl(owner, backend::CreateLabel(owner->NativeWindow())),
      Caption([this] { return caption_; },
              [this](const std::string& text) {
                caption_ = text;
                backend::SetLabelText(Native(), text);
              }) {}

// The fallback for components without an override: whatever property the form file gives them is
// reported as unknown.
void TComponent::ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& p, vcl::FormBinder&) {
  vcl::properties::BadProperty(p, "is not a property of " + object.class_name);
}

void TLabel::ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& p, vcl::FormBinder& binder) {
  using namespace vcl::properties;
  // The shared helpers go first and return true when they took the property; only names they leave
  // reach the chain below.
  if (ApplyGeometry(this, p) || ApplyFont(Native(), object, p)) return;
  if (p.name == "Caption")
    Caption = StringOf(p);
  else if (p.name == "AutoSize")
    ExpectIdentifier(p, "True");
  else if (p.name == "FocusControl")
    SetFocusControl(ControlNamed(p, binder));
  else
    BadProperty(p, "is not a property of a label");
}

// The control may stand later in the form file than the label, since TForm::Load creates every
// component before it applies the first property.
void TLabel::SetFocusControl(TControl* control) { backend::SetLabelFor(Native(), control->Native()); }

// A user's click goes to the form rather than straight to OnClick, so that the form can hold it
// back while another handler runs.
TButton::TButton(TForm* owner)
    : TControl(owner, backend::CreateButton(owner->NativeWindow(), [this, owner] { owner->UserClicked(this); })),
      Caption([this] { return caption_; },
              [this](const std::string& text) {
                caption_ = text;
                backend::SetButtonText(Native(), text);
              }) {}

// TabOrder is only stored here. It takes effect when TForm::Load calls ApplyTabOrder, after all
// properties have been read.
void TButton::ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& p, vcl::FormBinder& binder) {
  using namespace vcl::properties;
  if (ApplyGeometry(this, p) || ApplyFont(Native(), object, p)) return;
  if (p.name == "Caption")
    Caption = StringOf(p);
  else if (p.name == "TabOrder")
    TabOrder = IntegerOf(p);
  else if (p.name == "OnClick")
    OnClick = EventFor(p, binder);
  else
    BadProperty(p, "is not a property of a button");
}

// Runs the handler directly in the caller's stack: unlike a user's click it is neither queued nor
// wrapped by RunHandler, so an exception reaches the caller.
void TButton::Click() {
  if (OnClick) OnClick(this);
}

TStatusBar::TStatusBar(TForm* owner)
    : TControl(owner, backend::CreateStatusBar(owner->NativeWindow())),
      SimpleText([this] { return simple_text_; },
                 [this](const std::string& text) {
                   // Stored first, because ShowText paints whatever simple_text_ holds at that
                   // moment. Screen readers are told every text, even those that are replaced
                   // before they are painted.
                   simple_text_ = text;
                   backend::AnnounceStatusText(Native(), text);
                   ShowAtMostOncePerFrame();
                 }),
      frame_end_(backend::CreateTimer(owner->NativeWindow(), [this] { ShowText(); })) {
  // The bar's font is fixed here; its ApplyProperty does not try ApplyFont, so font properties in
  // a form file are not applied to it.
  backend::SetFont(Native(), kStatusFontFamily, kStatusFontPixels);
}

// A scan sets a text per port and pumps after each: painting every one would
// cost a repaint per port (milliseconds each under Wine). The bar shows a new
// text at most once a frame; the latest one always comes, at the end of its
// frame.
void TStatusBar::ShowAtMostOncePerFrame() {
  auto since = std::chrono::steady_clock::now() - shown_at_;
  // Until the first text is painted shown_at_ holds no real paint time, so shown_once_ lets that
  // text through regardless of the elapsed time.
  if (!shown_once_ || since >= kStatusFrame) {
    ShowText();
    return;
  }
  // A paint is already due at the end of this frame and will read the newest simple_text_, so
  // nothing more is needed.
  if (backend::TimerRunning(frame_end_)) return;
  // Rounded up so that the timer does not fire inside the frame: 5.3 ms after the last paint, 10.7
  // ms remain and the interval becomes 11.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(kStatusFrame - since).count();
  backend::SetTimerInterval(frame_end_, left < 1 ? 1 : static_cast<int>(left));
  backend::SetTimerRunning(frame_end_, true);
}

void TStatusBar::ShowText() {
  // Makes the repeating timer fire once per request. When a text is painted directly, it also
  // cancels a tick still waiting, which would only paint the same text again.
  backend::SetTimerRunning(frame_end_, false);
  backend::SetStatusText(Native(), simple_text_);
  shown_at_ = std::chrono::steady_clock::now();
  shown_once_ = true;
}

void TStatusBar::ApplyProperty(const vcl::FormObject&, const vcl::FormProperty& p, vcl::FormBinder&) {
  using namespace vcl::properties;
  if (ApplyGeometry(this, p)) return;
  if (p.name == "SimplePanel")
    ExpectIdentifier(p, "True");
  else if (p.name == "SimpleText")
    SimpleText = StringOf(p);
  else if (p.name == "SizeGrip")
    ExpectIdentifier(p, "False");
  else
    BadProperty(p, "is not a property of a status bar");
}

TTimer::TTimer(TForm* owner)
    : TComponent(owner),
      Enabled([this] { return backend::TimerRunning(timer_); },
              [this](const bool& on) { backend::SetTimerRunning(timer_, on); }),
      Interval([this] { return backend::TimerInterval(timer_); },
               [this](const int& ms) { backend::SetTimerInterval(timer_, ms); }),
      timer_(backend::CreateTimer(owner->NativeWindow(), [this, owner] {
        // OnTimer is looked up at each tick, so it can be assigned or replaced after construction.
        // Going through RunHandler shows its exceptions to the user and makes clicks wait
        // meanwhile; the tick itself is not held back when another handler is pumping messages.
        if (OnTimer) owner->RunHandler(OnTimer, this);
      })) {}

void TTimer::ApplyProperty(const vcl::FormObject&, const vcl::FormProperty& p, vcl::FormBinder& binder) {
  using namespace vcl::properties;
  if (p.name == "Interval")
    Interval = IntegerOf(p);
  else if (p.name == "Enabled")
    Enabled = BooleanOf(p);
  else if (p.name == "OnTimer")
    OnTimer = EventFor(p, binder);
  else
    BadProperty(p, "is not a property of a timer");
}

TSaveDialog::TSaveDialog(TForm* owner) : TComponent(owner) {}

bool TSaveDialog::Execute() {
  // An owner that is not a form gives a null result, and the dialog is then opened without an
  // owner window.
  auto* form = dynamic_cast<TForm*>(Owner());
  // An empty InitialDir becomes ".", the current directory. As a choice moves the current
  // directory to the chosen folder, the next dialog opens where the last file was saved.
  std::string chosen =
      backend::ChooseSaveFile(form ? form->NativeWindow() : nullptr,
                              {Title, InitialDir.empty() ? std::string(".") : InitialDir, Filter, FileName});
  // Cancelling leaves FileName as it was, so the previous name is offered again next time.
  if (chosen.empty()) return false;
  FileName = chosen;
  return true;
}

// Speaks a text without storing or painting it; SimpleText and the visible bar stay as they are.
void TStatusBar::Announce(const std::string& text) { backend::AnnounceStatusText(Native(), text); }

void TControl::SetFocus() {
  backend::Focus(native_);
  if (form_ != nullptr) form_->FocusSetByHand();
}

vcl::backend::DescriptorWatching& vcl::backend::DescriptorWatcher() {
  static DescriptorWatching watching;
  return watching;
}

TDescriptorWatch::TDescriptorWatch(int descriptor, std::function<void()> readable) {
  auto& watcher = backend::DescriptorWatcher();
  if (descriptor >= 0 && watcher.start) notifier_ = watcher.start(descriptor, std::move(readable));
}

TDescriptorWatch::~TDescriptorWatch() {
  auto& watcher = backend::DescriptorWatcher();
  if (notifier_ != nullptr && watcher.stop) watcher.stop(notifier_);
}
