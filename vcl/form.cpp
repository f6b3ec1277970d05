// The form: a fixed-size dialog-style window built from its form file, its
// tab order, and the clicks held back while a handler runs.
#include <algorithm>

#include "vcl/backend.h"
#include "vcl/form_file.h"
#include "vcl/form_properties.h"
#include "vcl/vcl.h"

namespace backend = vcl::backend;

namespace vcl {

TComponent* FormBinder::Find(const std::string& name) const {
  auto it = components_.find(name);
  return it == components_.end() ? nullptr : it->second;
}

// An unknown name gives an empty event rather than an exception, so the caller has to test the
// result.
TNotifyEvent FormBinder::HandlerNamed(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? TNotifyEvent{} : it->second;
}

}  // namespace vcl

// Creates only the empty window, which must exist before Load because the constructors of the
// controls ask for it. Components, properties and handlers come with Load.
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

// Works in two passes: first every component is created and named, then properties are applied.
// This lets a property refer to any component or handler, wherever it stands in the file.
void TForm::Load() {
  vcl::FormObject root = vcl::ParseFormFile(form_file_);
  Name = root.name;
  std::unordered_map<std::string, TComponent*> by_name;
  for (const vcl::FormObject& child : root.children) {
    // The parser accepts deeper nesting, but a form takes only direct children.
    if (!child.children.empty()) throw Exception("Form file line " + std::to_string(child.line) + ": nested objects");
    if (by_name.count(child.name)) throw Exception("Form file: '" + child.name + "' appears twice");
    TComponent* component = CreateComponent(child);
    component->Name = child.name;
    by_name[child.name] = component;
  }
  vcl::FormBinder binder(this, by_name);
  // Has to come before any properties, as event properties look up their handlers in the binder.
  Bind(binder);
  ApplyProperties(this, root, binder);
  for (const vcl::FormObject& child : root.children) ApplyProperties(by_name[child.name], child, binder);
  // Needs the final TabOrder values, so it follows the properties of all buttons.
  ApplyTabOrder();
  // Last, so that the handler sees a complete form. An exception in it is shown to the user by
  // RunHandler and does not leave Load.
  if (OnCreate) RunHandler(OnCreate, this);
}

TComponent* TForm::CreateComponent(const vcl::FormObject& object) {
  std::unique_ptr<TComponent> component;
  if (object.class_name == "TLabel") {
    component = std::make_unique<TLabel>(this);
  } else if (object.class_name == "TButton") {
    auto button = std::make_unique<TButton>(this);
    // A plain pointer beside the owning one in components_; the button itself does not move when
    // that vector grows.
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
  for (const vcl::FormProperty& p : object.properties) component->ApplyProperty(object, p, binder);
}

void TForm::ApplyProperty(const vcl::FormObject& object, const vcl::FormProperty& p, vcl::FormBinder& binder) {
  using namespace vcl::properties;
  if (ApplyFont(window_, object, p)) return;
  if (p.name == "Caption")
    Caption = StringOf(p);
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
    OnCreate = EventFor(p, binder);
  else if (p.name == "OnClose")
    OnClose = EventFor(p, binder);
  else
    BadProperty(p, "is not a property of a form");
}

void TForm::ApplyTabOrder() {
  // Stable, so buttons with equal TabOrder keep their order in the file: A=1, B=0, C=1 gives B, A,
  // C.
  std::stable_sort(buttons_.begin(), buttons_.end(),
                   [](const TButton* a, const TButton* b) { return a->TabOrder < b->TabOrder; });
  std::vector<void*> order;
  for (TButton* button : buttons_) order.push_back(button->Native());
  backend::SetTabOrder(order);
}

// No control is named to take the focus first: the first visible button in
// tab order has it.
void TForm::SelectFirst() {
  refocus_pending_ = false;
  for (TButton* button : buttons_)
    if (button->Visible) {
      backend::Focus(button->Native());
      return;
    }
}

void TForm::FocusedControlHidden() {
  if (handler_depth_ > 0)
    refocus_pending_ = true;
  else
    SelectFirst();
}

void TForm::Show() {
  backend::ShowFormWindow(window_);
  SelectFirst();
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
    } catch (...) {
      Application->ShowCurrentException();
    }
  }
  if (handler_depth_ == 0 && refocus_pending_) {
    refocus_pending_ = false;
    SelectFirst();
  }
  while (handler_depth_ == 0 && !pending_clicks_.empty()) {
    TButton* next = pending_clicks_.front();
    pending_clicks_.pop_front();
    // The operation may have hidden the button: a user cannot click it now.
    if (next->OnClick && next->Visible) RunHandler(next->OnClick, next);
  }
}

// Called directly, not through RunHandler, so OnClose also runs after the application has been
// terminated.
void TForm::Closing() {
  if (OnClose) OnClose(this);
}

void TForm::PortArrived(const std::string& port) {
  if (OnPortArrival && !Application->Terminated()) OnPortArrival(this, port);
}

void TForm::UserClicked(TButton* button) {
  if (!button->OnClick) return;
  // Such a button answers at once, inside the running handler, instead of waiting in the queue.
  // Without an OnClick the test above has already returned, so OnClickWhileBusy alone has no
  // effect.
  if (handler_depth_ > 0 && button->OnClickWhileBusy) {
    button->OnClickWhileBusy(button);
    return;
  }
  if (handler_depth_ > 0) {
    // A second click on the same button while one waits adds nothing.
    if (std::find(pending_clicks_.begin(), pending_clicks_.end(), button) == pending_clicks_.end())
      pending_clicks_.push_back(button);
    return;
  }
  RunHandler(button->OnClick, button);
}
