// The form the window library's tests use on either backend: a label, two
// buttons whose tab order is not their order in the file, a timer and a save
// dialog.
#pragma once

#include <functional>
#include <string_view>

#include "vcl/vcl.h"

namespace testing_support {

constexpr const char* kTestForm = R"(
object TestForm: TTestForm
  Caption = 'Test window'
  ClientWidth = 300
  ClientHeight = 120
  Font.Name = 'MS Sans Serif'
  Font.Height = -10
  OnCreate = FormCreate
  object Label1: TLabel
    Left = 8
    Top = 8
    Width = 40
    Height = 20
    Caption = 'Label1'
    Font.Height = -16
  end
  object First: TButton
    Left = 8
    Top = 60
    Width = 80
    Height = 25
    Caption = 'First'
    TabOrder = 1
    OnClick = FirstClick
  end
  object Second: TButton
    Left = 100
    Top = 60
    Width = 80
    Height = 25
    Caption = 'Second'
    TabOrder = 0
    OnClick = SecondClick
  end
  object Tick: TTimer
    Enabled = False
    Interval = 50
    OnTimer = TickTimer
  end
  object Dialog: TSaveDialog
  end
end
)";

class TTestForm : public TForm {
 public:
  explicit TTestForm(TComponent* owner, std::string_view text = kTestForm) : TForm(owner, text) {}
  TLabel* Label1 = nullptr;
  TButton* First = nullptr;
  TButton* Second = nullptr;
  TTimer* Tick = nullptr;
  TSaveDialog* Dialog = nullptr;

  int created = 0, first_clicks = 0, second_clicks = 0, ticks = 0;
  std::function<void()> on_first;
  std::function<void()> on_tick;  // after each tick is counted

  void FormCreate(TObject*) { ++created; }
  void FirstClick(TObject*) {
    ++first_clicks;
    // Runs once: the deferred second click of First finds nothing to do.
    auto once = std::move(on_first);
    on_first = nullptr;
    if (once) once();
  }
  void SecondClick(TObject*) { ++second_clicks; }
  void TickTimer(TObject*) {
    ++ticks;
    if (on_tick) on_tick();
  }

 protected:
  void Bind(vcl::FormBinder& b) override {
    b.Component("Label1", Label1);
    b.Component("First", First);
    b.Component("Second", Second);
    b.Component("Tick", Tick);
    b.Component("Dialog", Dialog);
    b.Handler("FormCreate", &TTestForm::FormCreate);
    b.Handler("FirstClick", &TTestForm::FirstClick);
    b.Handler("SecondClick", &TTestForm::SecondClick);
    b.Handler("TickTimer", &TTestForm::TickTimer);
  }
};

}  // namespace testing_support
