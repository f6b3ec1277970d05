// The form: a fixed-size dialog-style window built from its form file, its
// tab order, and the clicks held back while a handler runs.
#include <algorithm>
#include <cstdlib>

#include "vcl/backend.h"
#include "vcl/form_file.h"
#include "vcl/vcl.h"

namespace backend = vcl::backend;

namespace {

using vcl::FormObject;
using vcl::FormProperty;
using vcl::FormValue;

[[noreturn]] void BadProperty(const FormProperty& p, const std::string& why) {
  throw Exception("Form file line " + std::to_string(p.line) + ": " + p.name + " " + why);
}

int IntegerOf(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::Integer) BadProperty(p, "must be a number");
  return static_cast<int>(p.value.integer);
}

const std::string& StringOf(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::String) BadProperty(p, "must be a quoted text");
  return p.value.text;
}

const std::string& IdentifierOf(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::Identifier) BadProperty(p, "must be a name");
  return p.value.text;
}

bool BooleanOf(const FormProperty& p) {
  const std::string& word = IdentifierOf(p);
  if (word == "True") return true;
  if (word == "False") return false;
  BadProperty(p, "must be True or False");
}

void ExpectIdentifier(const FormProperty& p, const char* only) {
  if (IdentifierOf(p) != only) BadProperty(p, std::string("can only be ") + only);
}

// Font.Name and Font.Height of an object; a negative height is the
// character height in pixels, as the form files of the window library have it.
bool ApplyFont(void* native, const FormObject& object, const FormProperty& p) {
  if (p.name != "Font.Name" && p.name != "Font.Height") return false;
  // Both come together: the font is made once, at the name when there is one.
  if (p.name == "Font.Height" && object.Find("Font.Name") != nullptr) return true;
  std::string family;
  int pixels = 0;
  if (const FormProperty* name = object.Find("Font.Name")) family = StringOf(*name);
  if (const FormProperty* height = object.Find("Font.Height")) {
    pixels = std::abs(IntegerOf(*height));
    if (pixels < 1 || pixels > 200) BadProperty(*height, "is out of range");
  }
  backend::SetFont(native, family, pixels);
  return true;
}

bool ApplyGeometry(TControl* control, const FormProperty& p) {
  if (p.name == "Left")
    control->Left = IntegerOf(p);
  else if (p.name == "Top")
    control->Top = IntegerOf(p);
  else if (p.name == "Width")
    control->Width = IntegerOf(p);
  else if (p.name == "Height")
    control->Height = IntegerOf(p);
  else if (p.name == "Visible")
    control->Visible = BooleanOf(p);
  else
    return false;
  return true;
}

TControl* ControlNamed(const FormProperty& p, vcl::FormBinder& binder) {
  auto* control = dynamic_cast<TControl*>(binder.ComponentNamed(IdentifierOf(p)));
  if (control == nullptr) BadProperty(p, "names no control of the form: " + p.value.text);
  return control;
}

TNotifyEvent EventFor(const FormProperty& p, vcl::FormBinder& binder) {
  TNotifyEvent handler = binder.HandlerNamed(IdentifierOf(p));
  if (!handler) BadProperty(p, "names no handler of the form: " + p.value.text);
  return handler;
}

}  // namespace

namespace vcl {

TComponent* FormBinder::Find(const std::string& name) const {
  auto it = components_.find(name);
  return it == components_.end() ? nullptr : it->second;
}

TNotifyEvent FormBinder::HandlerNamed(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? TNotifyEvent{} : it->second;
}

}  // namespace vcl

TForm::TForm(TComponent* owner, std::string_view form_file)
    : TComponent(owner),
      Caption([this] { return caption_; },
              [this](const std::string& text) {
                caption_ = text;
                backend::SetCaption(window_, text);
              }),
      window_(backend::CreateFormWindow([this] { Closing(); })),
      form_file_(form_file) {}

TForm::~TForm() {
  // The window and its controls first: their events reach into the components.
  backend::DestroyFormWindow(window_);
  components_.clear();
}

void TForm::Load() {
  FormObject root = vcl::ParseFormFile(form_file_);
  Name = root.name;
  std::unordered_map<std::string, TComponent*> by_name;
  for (const FormObject& child : root.children) {
    if (!child.children.empty()) throw Exception("Form file line " + std::to_string(child.line) + ": nested objects");
    if (by_name.count(child.name)) throw Exception("Form file: '" + child.name + "' appears twice");
    TComponent* component = CreateComponent(child);
    component->Name = child.name;
    by_name[child.name] = component;
  }
  vcl::FormBinder binder(this, by_name);
  Bind(binder);
  ApplyProperties(this, root, binder);
  for (const FormObject& child : root.children) ApplyProperties(by_name[child.name], child, binder);
  ApplyTabOrder();
  if (OnCreate) RunHandler(OnCreate, this);
}

TComponent* TForm::CreateComponent(const vcl::FormObject& object) {
  std::unique_ptr<TComponent> component;
  if (object.class_name == "TLabel") {
    component = std::make_unique<TLabel>(this);
  } else if (object.class_name == "TButton") {
    auto button = std::make_unique<TButton>(this);
    buttons_.push_back(button.get());
    component = std::move(button);
  } else if (object.class_name == "TStatusBar") {
    component = std::make_unique<TStatusBar>(this);
  } else if (object.class_name == "TTimer") {
    component = std::make_unique<TTimer>(this);
  } else if (object.class_name == "TSaveDialog") {
    component = std::make_unique<TSaveDialog>(this);
  } else {
    throw Exception("Form file line " + std::to_string(object.line) + ": unknown class " + object.class_name);
  }
  components_.push_back(std::move(component));
  return components_.back().get();
}

void TForm::ApplyProperties(TComponent* component, const vcl::FormObject& object, vcl::FormBinder& binder) {
  for (const FormProperty& p : object.properties) {
    if (auto* form = dynamic_cast<TForm*>(component)) {
      if (ApplyFont(window_, object, p)) continue;
      if (p.name == "Caption")
        form->Caption = StringOf(p);
      else if (p.name == "ClientWidth")
        backend::SetClientSize(window_, IntegerOf(p), -1);
      else if (p.name == "ClientHeight")
        backend::SetClientSize(window_, -1, IntegerOf(p));
      else if (p.name == "BorderStyle")
        ExpectIdentifier(p, "bsDialog");
      else if (p.name == "Position")
        ExpectIdentifier(p, "poScreenCenter");
      else if (p.name == "Color")
        ExpectIdentifier(p, "clBtnFace");
      else if (p.name == "OnCreate")
        form->OnCreate = EventFor(p, binder);
      else if (p.name == "OnClose")
        form->OnClose = EventFor(p, binder);
      else
        BadProperty(p, "is not a property of a form");
    } else if (auto* label = dynamic_cast<TLabel*>(component)) {
      if (ApplyGeometry(label, p) || ApplyFont(label->Native(), object, p)) continue;
      if (p.name == "Caption")
        label->Caption = StringOf(p);
      else if (p.name == "AutoSize")
        ExpectIdentifier(p, "True");
      else if (p.name == "FocusControl")
        label->SetFocusControl(ControlNamed(p, binder));
      else
        BadProperty(p, "is not a property of a label");
    } else if (auto* button = dynamic_cast<TButton*>(component)) {
      if (ApplyGeometry(button, p) || ApplyFont(button->Native(), object, p)) continue;
      if (p.name == "Caption")
        button->Caption = StringOf(p);
      else if (p.name == "TabOrder")
        button->TabOrder = IntegerOf(p);
      else if (p.name == "OnClick")
        button->OnClick = EventFor(p, binder);
      else
        BadProperty(p, "is not a property of a button");
    } else if (auto* bar = dynamic_cast<TStatusBar*>(component)) {
      if (ApplyGeometry(bar, p)) continue;
      if (p.name == "SimplePanel")
        ExpectIdentifier(p, "True");
      else if (p.name == "SimpleText")
        bar->SimpleText = StringOf(p);
      else if (p.name == "SizeGrip")
        ExpectIdentifier(p, "False");
      else
        BadProperty(p, "is not a property of a status bar");
    } else if (auto* timer = dynamic_cast<TTimer*>(component)) {
      if (p.name == "Interval")
        timer->Interval = IntegerOf(p);
      else if (p.name == "Enabled")
        timer->Enabled = BooleanOf(p);
      else if (p.name == "OnTimer")
        timer->OnTimer = EventFor(p, binder);
      else
        BadProperty(p, "is not a property of a timer");
    } else {
      BadProperty(p, "is not a property of " + object.class_name);
    }
  }
}

void TForm::ApplyTabOrder() {
  std::stable_sort(buttons_.begin(), buttons_.end(),
                   [](const TButton* a, const TButton* b) { return a->TabOrder < b->TabOrder; });
  std::vector<void*> order;
  for (TButton* button : buttons_) order.push_back(button->Native());
  backend::SetTabOrder(order);
}

// No control is named to take the focus first: the first visible button in
// tab order has it.
void TForm::FocusFirstButton() {
  for (TButton* button : buttons_)
    if (button->Visible) {
      backend::Focus(button->Native());
      return;
    }
}

void TForm::Show() {
  backend::ShowFormWindow(window_);
  FocusFirstButton();
}

void TForm::Close() { backend::CloseFormWindow(window_); }

void TForm::RunHandler(const TNotifyEvent& handler, TObject* sender) {
  // The program is ending: nothing new starts, and what waited is dropped.
  if (Application->Terminated()) {
    pending_clicks_.clear();
    return;
  }
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };
  {
    Depth depth(handler_depth_);
    try {
      handler(sender);
    } catch (Exception& exception) {
      Application->ShowException(&exception);
    } catch (...) {
      Exception exception("");
      Application->ShowException(&exception);
    }
  }
  while (handler_depth_ == 0 && !pending_clicks_.empty()) {
    TButton* next = pending_clicks_.front();
    pending_clicks_.pop_front();
    // The operation may have hidden the button: a user cannot click it now.
    if (next->OnClick && next->Visible) RunHandler(next->OnClick, next);
  }
}

void TForm::Closing() {
  if (OnClose) OnClose(this);
}

void TForm::UserClicked(TButton* button) {
  if (!button->OnClick) return;
  if (handler_depth_ > 0) {
    // A second click on the same button while one waits adds nothing.
    if (std::find(pending_clicks_.begin(), pending_clicks_.end(), button) == pending_clicks_.end())
      pending_clicks_.push_back(button);
    return;
  }
  RunHandler(button->OnClick, button);
}
