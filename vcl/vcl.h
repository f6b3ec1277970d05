// Our window library, in the names and habits the program's code is written
// in: the application object, a form whose layout comes from a form file,
// labels, push buttons, a status bar, timers and the save dialog. This is its
// platform-free core; a backend per platform (vcl/backend.h) draws it. No
// platform type appears here, so the program's code stays free of them.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vcl/property.h"

namespace vcl {
struct FormObject;
struct FormProperty;
class FormBinder;
}  // namespace vcl

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TPortArrivalEvent = std::function<void(TObject* Sender, const std::string& Port)>;

class Exception {
 public:
  explicit Exception(std::string message = {}) : Message(std::move(message)) {}
  virtual ~Exception() = default;
  std::string Message;
};

class TForm;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner) : owner_(owner) {}
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  TComponent* Owner() const { return owner_; }
  std::string Name;
  // Takes one property of the component's object in its form file; each
  // class knows its own. Throws Exception for one it does not have.
  virtual void ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& property, vcl::FormBinder& binder);

 private:
  TComponent* owner_;
};

// A visible control placed on a form.
class TControl : public TComponent {
 public:
  // `native` is the backend's control, owned by the form's window.
  TControl(TForm* owner, void* native);
  Property<bool> Visible;
  Property<int> Left;
  Property<int> Top;
  Property<int> Width;
  Property<int> Height;
  // Shown as the control's tool tip, and read out as its description.
  Property<std::string> Hint;
  void* Native() const { return native_; }
  // Gives the control the focus now; it keeps it when a handler that runs
  // ends (the focus set by hand wins over the form's own move).
  void SetFocus();

 private:
  TForm* form_;
  void* native_;
  std::string hint_;
};

// Shows plain text only; '&' marks an accelerator ("&&" shows one '&'), and
// the label fits itself to its text, line breaks making it taller.
class TLabel : public TControl {
 public:
  explicit TLabel(TForm* owner);
  Property<std::string> Caption;
  // The control this label names, for screen readers (its label-for).
  void SetFocusControl(TControl* control);
  void ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& property,
                     vcl::FormBinder& binder) override;

 private:
  std::string caption_;
};

class TButton : public TControl {
 public:
  explicit TButton(TForm* owner);
  Property<std::string> Caption;
  int TabOrder = 0;
  TNotifyEvent OnClick;
  // When set, a user's click while one of the form's handlers runs calls
  // this at once instead of being held back: for a button that asks the
  // program to end, as the window's close does.
  TNotifyEvent OnClickWhileBusy;
  // Runs OnClick as a user's click would, visible or not.
  void Click();
  void ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& property,
                     vcl::FormBinder& binder) override;

 private:
  std::string caption_;
};

// A status bar in simple-text mode: one text across the whole bar, shown at
// most once a frame (the latest text always comes, at the end of its frame).
// A new text is also announced to screen readers, which do not speak a
// status bar's changes by themselves; what is shown stays the same.
class TStatusBar : public TControl {
 public:
  explicit TStatusBar(TForm* owner);
  Property<std::string> SimpleText;
  // Tells screen readers a text that is not the bar's, as its own new texts
  // are told (where the platform's readers do not read changes themselves).
  void Announce(const std::string& text);
  void ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& property,
                     vcl::FormBinder& binder) override;

 private:
  void ShowAtMostOncePerFrame();
  void ShowText();
  std::string simple_text_;
  void* frame_end_;  // the backend's timer
  std::chrono::steady_clock::time_point shown_at_{};
  bool shown_once_ = false;
};

// Enabling a running timer, or disabling a stopped one, changes nothing; in
// particular its period is not restarted.
class TTimer : public TComponent {
 public:
  explicit TTimer(TForm* owner);
  Property<bool> Enabled;
  Property<int> Interval;
  TNotifyEvent OnTimer;
  void ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& property,
                     vcl::FormBinder& binder) override;

 private:
  void* timer_;  // the backend's
};

// The save-file dialog. Filter is "text|pattern|text|pattern...". It asks
// before an existing file is chosen (No returns to the dialog), adds no
// extension to a name typed without one, and after a choice the current
// directory is the folder chosen.
class TSaveDialog : public TComponent {
 public:
  explicit TSaveDialog(TForm* owner);
  std::string InitialDir;
  std::string Title;
  std::string FileName;
  std::string Filter;
  // Shows the dialog application-modal; true when the user chose a file.
  bool Execute();
};

// A fixed-size dialog-style top-level window whose components come from a
// form file. Button clicks by the user that arrive while one of the form's
// handlers is still running (inside its event pumps or message boxes) are
// run after that handler returns, one at a time, so handlers never nest; a
// held-back click whose button is hidden by then is dropped.
//
// OnClose runs when the window is closed by the user or the desktop, is
// destroyed from outside, or the system asks the process to end (each
// backend says what reaches it so): at once, even inside a running
// handler, since the program is to end now.
class TForm : public TComponent {
 public:
  TForm(TComponent* owner, std::string_view form_file);
  ~TForm() override;
  Property<std::string> Caption;
  TNotifyEvent OnCreate;
  TNotifyEvent OnClose;
  // The window system says a serial port arrived, by its name ("COM7"):
  // Windows' WM_DEVICECHANGE (DBT_DEVICEARRIVAL with a DEV_BROADCAST_PORT).
  // Run from the message loop, also while a handler runs (its pumps, a box);
  // the handler decides what to do then.
  TPortArrivalEvent OnPortArrival;

  void Show();
  void Close();
  // The backend's window.
  void* NativeWindow() const { return window_; }
  void ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& property,
                     vcl::FormBinder& binder) override;

  // Called by the application object once the form is stored: builds the
  // components, binds them and runs OnCreate.
  void Load();
  // Runs a handler of this form as the message loop would.
  void RunHandler(const TNotifyEvent& handler, TObject* sender);
  // A click on a button by the user (not Button->Click()).
  void UserClicked(TButton* button);
  // The window is going: runs OnClose.
  void Closing();
  // A port arrived (see OnPortArrival): what a backend calls.
  void PortArrived(const std::string& port);
  // The first visible button in tab order takes the focus, as when the
  // window is first shown.
  void SelectFirst();
  // A control was given the focus by hand: no move of the form's own
  // follows when the running handler ends.
  void FocusSetByHand() { refocus_pending_ = false; }
  // True while one of the form's handlers runs (OnClose may come inside it).
  bool HandlerRunning() const { return handler_depth_ > 0; }
  // A control that had the focus was hidden: the first visible button gets
  // it, as when the window is first shown; once the running handler has
  // returned, when one runs (it may show the button meant to have it).
  void FocusedControlHidden();

 protected:
  // The subclass names its component fields and its handlers here.
  virtual void Bind(vcl::FormBinder& binder) = 0;

 private:
  TComponent* CreateComponent(const vcl::FormObject& object);
  void ApplyProperties(TComponent* component, const vcl::FormObject& object, vcl::FormBinder& binder);
  void ApplyTabOrder();

  void* window_;
  std::string form_file_;
  std::string caption_;
  std::vector<std::unique_ptr<TComponent>> components_;
  std::vector<TButton*> buttons_;
  std::deque<TButton*> pending_clicks_;
  int handler_depth_ = 0;
  bool refocus_pending_ = false;
};

// Runs `readable` from the message loop whenever `descriptor` has something
// to read: the loop waits on it beside its own, so waiting costs no timer
// and no wake-up. For what the window system does not tell of itself (on
// Linux, the watch for ports that appear). Where the loop waits on no
// descriptors (Windows, whose window is told of ports instead), and for a
// negative descriptor, nothing is watched. Stops watching as it goes.
class TDescriptorWatch {
 public:
  TDescriptorWatch(int descriptor, std::function<void()> readable);
  ~TDescriptorWatch();
  TDescriptorWatch(const TDescriptorWatch&) = delete;
  TDescriptorWatch& operator=(const TDescriptorWatch&) = delete;

 private:
  void* notifier_ = nullptr;  // the backend's
};

namespace vcl {

// Connects the names in a form file to a form's fields and handlers.
class FormBinder {
 public:
  FormBinder(TForm* form, std::unordered_map<std::string, TComponent*> components)
      : form_(form), components_(std::move(components)) {}

  template <class C>
  void Component(const std::string& name, C*& field) {
    field = dynamic_cast<C*>(Find(name));
    if (field == nullptr) throw Exception("Form file: '" + name + "' is missing or of another class");
  }

  template <class F>
  void Handler(const std::string& name, void (F::*method)(TObject*)) {
    F* form = static_cast<F*>(form_);
    handlers_[name] = [form, method](TObject* sender) { (form->*method)(sender); };
  }

  TNotifyEvent HandlerNamed(const std::string& name) const;
  TComponent* ComponentNamed(const std::string& name) const { return Find(name); }

 private:
  TComponent* Find(const std::string& name) const;
  TForm* form_;
  std::unordered_map<std::string, TComponent*> components_;
  std::unordered_map<std::string, TNotifyEvent> handlers_;
};

// The exit status when no window can be opened at all (Linux: no display);
// the user is told so in one line on the standard error.
inline constexpr int kNoDisplayStatus = 3;

}  // namespace vcl

class TApplication : public TComponent {
 public:
  TApplication();
  // Creates the window system's application, given the program's
  // arguments (the window system takes its own options from them);
  // everything else needs it. Without a display the process ends here, with
  // vcl::kNoDisplayStatus.
  void Initialize(int argc, char** argv);
  // The name the desktop shows for the program (window class, launcher).
  Property<std::string> Title;

  template <class F>
  void CreateForm(F** reference) {
    F* form = new F(this);
    *reference = form;
    AdoptForm(form);
    form->Load();
  }

  // Shows the main form and runs the message loop until the program ends;
  // the status it ends with (0 when its window went without a Terminate).
  // Returns at once when the end came before the loop ran.
  int Run();
  // Ends the program with `status` through the message loop: a handler
  // still running sees Terminated() and returns, no further handler runs
  // (timer ticks, clicks held back), and Run returns. The first status
  // asked for holds.
  void Terminate(int status);
  bool Terminated() const { return terminated_; }
  // Destroys the forms, and with them what they own (a port, a file): the
  // end of the program, after Run.
  void DestroyForms();
  // Asks for the main form's close as the user's close box does, from a
  // signal handler: async-signal-safe. The close runs in the loop.
  static void CloseMainFormFromSignal();
  // Dispatches every waiting message, due timer ticks and user input
  // included, then returns.
  void ProcessMessages();
  void ShowException(Exception* exception);
  // Inside a catch block: shows the exception being handled, the window
  // library's Exception as it is, anything else as one with no message.
  void ShowCurrentException();
  TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

 private:
  void AdoptForm(TForm* form);
  std::vector<std::unique_ptr<TForm>> forms_;
  std::string title_;
  bool terminated_ = false;
  int exit_status_ = 0;
};

// Exists before the program's entry runs, and is never destroyed (its forms
// are, by DestroyForms).
extern TApplication* const Application;
