// The window library's Win32 backend in real user32 windows under Wine: the
// dialog manager's keys in the form's tab order, timers that keep their
// period, a message box that lets the form's timers tick while it waits, the
// save dialog, and a paint pump that leaves the user's input queued.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/test_form.h"
#include "vcl/vcl.h"

using testing_support::TTestForm;

namespace {

std::unique_ptr<TTestForm> ShownForm() {
  Application->Initialize(0, nullptr);
  auto form = std::make_unique<TTestForm>(Application);
  form->Load();
  form->Show();
  return form;
}

void RunFor(std::chrono::milliseconds time, const std::function<void()>& each = {}) {
  auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    if (each) each();
    Sleep(10);
  }
}

HWND H(TControl* control) { return static_cast<HWND>(control->Native()); }

// A key as the keyboard delivers it, to the focused control; with Shift held
// in the thread's key state when asked.
void PressKey(WPARAM key, bool shift = false) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr) << "nothing has the keyboard focus";
  PostMessageA(focus, WM_KEYDOWN, key, 1);
  PostMessageA(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  RunFor(std::chrono::milliseconds(200));
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

// The visible top-level window of that class on the given thread, other
// than `except`.
HWND ThreadWindow(DWORD thread, const char* window_class, HWND except = nullptr) {
  struct Search {
    const char* window_class;
    HWND except;
    HWND found;
  } search{window_class, except, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        if (window != s->except && std::string(name) == s->window_class && IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits up to 20 s for what() to give a window.
HWND WaitFor(const std::function<HWND()>& what) {
  for (int i = 0; i < 400; ++i) {
    if (HWND window = what()) return window;
    Sleep(50);
  }
  return nullptr;
}

// The file dialog's name field (the first edit control in it).
HWND NameField(HWND dialog) {
  HWND found = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM out) -> BOOL {
        char name[32] = {};
        GetClassNameA(window, name, sizeof name);
        if (std::string(name) == "Edit" && IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A typed name and Enter, as a person chooses a file in the dialog once it
// shows its name field.
void ChooseInDialog(HWND dialog, const std::string& name) {
  HWND field = WaitFor([&] { return IsWindowVisible(dialog) ? NameField(dialog) : nullptr; });
  Sleep(300);  // the dialog fills the field as it starts
  SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(Win32WindowLibrary, TabShiftTabAndEnterFollowTheFormsTabOrderPastHiddenButtons) {
  auto form = ShownForm();
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(GetFocus(), H(form->Second)) << "the focus starts on the first button in tab order";
  PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), H(form->First));
  PressKey(VK_RETURN);
  EXPECT_EQ(form->first_clicks, 1) << "Enter clicks the focused button";
  EXPECT_EQ(form->second_clicks, 0);
  PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), H(form->Second)) << "Tab comes round";
  PressKey(VK_TAB, true);
  EXPECT_EQ(GetFocus(), H(form->First)) << "Shift+Tab goes back";
  PressKey(VK_TAB);
  form->First->Visible = false;
  PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), H(form->Second)) << "Tab skips a hidden button";
  PressKey(VK_ESCAPE);
  EXPECT_EQ(form->first_clicks + form->second_clicks, 1) << "Escape clicks nothing";
  EXPECT_TRUE(IsWindow(static_cast<HWND>(form->NativeWindow()))) << "Escape does not close the form";
}

TEST(Win32WindowLibrary, EnablingARunningTimerKeepsItsPeriodAndDisablingAStoppedOneDoesNothing) {
  auto form = ShownForm();
  form->Tick->Interval = 300;
  form->Tick->Enabled = true;
  // Enabled again every few milliseconds: a restarted 300 ms period would
  // never run out in these 2.5 s.
  RunFor(std::chrono::milliseconds(2500), [&] { form->Tick->Enabled = true; });
  EXPECT_GE(form->ticks, 3);
  form->Tick->Enabled = false;
  int ticks = form->ticks;
  form->Tick->Enabled = false;
  RunFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(form->ticks, ticks) << "a stopped timer ticked";
}

// The form file's fonts: the buttons share the form's one font, the label
// with a height of its own has its own; each made once, as the file says.
TEST(Win32WindowLibrary, ControlsShareTheFormsFontUnlessTheyHaveTheirOwn) {
  auto form = ShownForm();
  auto font_of = [](TControl* control) { return reinterpret_cast<HFONT>(SendMessageA(H(control), WM_GETFONT, 0, 0)); };
  HFONT shared = font_of(form->First);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(font_of(form->Second), shared);
  LOGFONTA lf{};
  ASSERT_NE(GetObjectA(shared, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, -10);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  HFONT own = font_of(form->Label1);
  ASSERT_NE(own, shared);
  ASSERT_NE(GetObjectA(own, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif") << "the form's face, the label's height";
}

// The focused button hidden by its own click: the focus goes to the first
// visible button once the click's handler is done, not to nothing (where
// Enter would do nothing at all).
TEST(Win32WindowLibrary, HidingTheFocusedButtonHandsTheFocusToTheFirstVisibleOne) {
  auto form = ShownForm();
  RunFor(std::chrono::milliseconds(200));
  ASSERT_EQ(GetFocus(), H(form->Second)) << "the first in tab order has it when shown";
  form->Second->OnClick = [&](TObject*) { form->Second->Visible = false; };
  SendMessageA(H(form->Second), BM_CLICK, 0, 0);
  RunFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(form->Second->Visible);
  EXPECT_EQ(GetFocus(), H(form->First));
}

// A button's access key (Alt and its '&' letter) clicks it, wherever the
// focus is.
TEST(Win32WindowLibrary, AnAccessKeyClicksItsButton) {
  auto form = ShownForm();
  RunFor(std::chrono::milliseconds(200));
  form->First->Caption = "&First";
  int clicks = 0;
  form->First->OnClick = [&](TObject*) { ++clicks; };
  ASSERT_EQ(GetFocus(), H(form->Second));
  // What the keyboard gives for Alt+F: the character, with the Alt context bit.
  PostMessageA(GetFocus(), WM_SYSCHAR, 'f', static_cast<LPARAM>(0x20000001));
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(clicks, 1);
}

// A hint is the control's tool tip: set, changed, and taken away.
TEST(Win32WindowLibrary, AHintIsTheControlsToolTipUntilItIsTakenAway) {
  auto form = ShownForm();
  HWND window = static_cast<HWND>(form->NativeWindow());
  auto tip_of = [&](TControl* control) -> std::string {
    HWND tooltip = FindWindowExA(nullptr, nullptr, TOOLTIPS_CLASSA, nullptr);
    while (tooltip != nullptr && GetWindow(tooltip, GW_OWNER) != window)
      tooltip = FindWindowExA(nullptr, tooltip, TOOLTIPS_CLASSA, nullptr);
    if (tooltip == nullptr) return "(no tool tip window)";
    char text[256] = {};
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(H(control));
    tool.lpszText = text;
    if (!SendMessageA(tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool))) return "(none)";
    SendMessageA(tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
  };
  form->Label1->Hint = "The instrument is on COM3.";
  EXPECT_EQ(tip_of(form->Label1), "The instrument is on COM3.");
  form->Label1->Hint = "The instrument is on COM7.";
  EXPECT_EQ(tip_of(form->Label1), "The instrument is on COM7.");
  EXPECT_EQ(static_cast<std::string>(form->Label1->Hint), "The instrument is on COM7.");
  form->Label1->Hint = "";
  EXPECT_EQ(tip_of(form->Label1), "(none)");
}

// Closed by its close box (WM_CLOSE destroys the window): its timers stop
// with it, and the form object's own end afterwards finds nothing to free
// twice.
TEST(Win32WindowLibrary, AFormClosedByItsCloseBoxStopsItsTimersAndEndsCleanly) {
  auto main_form = ShownForm();  // the main one stays: its close would end the loop
  auto form = ShownForm();
  bool closed = false;
  form->OnClose = [&](TObject*) { closed = true; };
  form->Tick->Interval = 30;
  form->Tick->Enabled = true;
  RunFor(std::chrono::milliseconds(300));
  ASSERT_GT(form->ticks, 0);
  HWND window = static_cast<HWND>(form->NativeWindow());
  PostMessageA(window, WM_CLOSE, 0, 0);
  RunFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(IsWindow(window));
  int ticks = form->ticks;
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(form->ticks, ticks) << "a timer of a gone window ticked";
  form.reset();
  // A new form works as the first did.
  auto next = ShownForm();
  next->Tick->Interval = 30;
  next->Tick->Enabled = true;
  RunFor(std::chrono::milliseconds(300));
  EXPECT_GT(next->ticks, 0);
}

namespace {

// The test form with its OnCreate handed to the test.
class TCreateHookForm : public TTestForm {
 public:
  TCreateHookForm(TComponent* owner, std::function<void(TTestForm*)> on_create)
      : TTestForm(owner), on_create_(std::move(on_create)) {}

 protected:
  void Bind(vcl::FormBinder& b) override {
    TTestForm::Bind(b);
    b.Handler("FormCreate", &TCreateHookForm::Created);
  }

 private:
  void Created(TObject*) {
    ++created;
    if (on_create_) on_create_(this);
  }
  std::function<void(TTestForm*)> on_create_;
};

}  // namespace

// A close while one of the program's handlers runs (a click's, a tick's, or
// OnCreate's while the form file is read) and pumps: OnClose runs at once,
// but the window, its controls and its timers stay the handler's until it
// returns; then the window goes, and its timers with it.
TEST(Win32WindowLibrary, AWindowClosedWhileAHandlerRunsGoesOnlyOnceItReturns) {
  auto main_form = ShownForm();  // the main one stays: its close would end the loop
  enum class From { kClick, kTick, kCreate };
  for (From from : {From::kClick, From::kTick, From::kCreate}) {
    const char* name = from == From::kClick ? "a click" : from == From::kTick ? "a tick" : "OnCreate";
    SCOPED_TRACE(std::string("closed during ") + name);
    int closes = 0;
    bool ran = false, window_inside = false, closed_inside = false;
    std::string error;
    auto handler = [&](TTestForm* f) {
      if (ran) return;
      ran = true;
      f->OnClose = [&](TObject*) { ++closes; };
      HWND window = static_cast<HWND>(f->NativeWindow());
      PostMessageA(window, WM_CLOSE, 0, 0);
      Application->ProcessMessages();  // the close arrives inside the handler
      closed_inside = closes == 1;
      window_inside = IsWindow(window) != FALSE;
      try {
        f->Label1->Caption = "Still here";
        f->Tick->Interval = 40;
        f->Tick->Enabled = true;
      } catch (Exception& e) {
        error = e.Message;
      }
    };
    std::unique_ptr<TTestForm> form;
    if (from == From::kCreate) {
      form = std::make_unique<TCreateHookForm>(Application, handler);
      form->Load();
      form->Show();
    } else {
      form = ShownForm();
      TTestForm* f = form.get();
      if (from == From::kClick) {
        form->on_first = [&, f] { handler(f); };
        SendMessageA(H(form->First), BM_CLICK, 0, 0);
      } else {
        form->on_tick = [&, f] { handler(f); };
        form->Tick->Interval = 30;
        form->Tick->Enabled = true;
      }
    }
    HWND window = static_cast<HWND>(form->NativeWindow());
    for (int i = 0; i < 400 && !ran; ++i) RunFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(ran);
    RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(closed_inside) << "OnClose did not run at once";
    EXPECT_TRUE(window_inside) << "the window went while the handler ran";
    EXPECT_EQ(error, "") << "the handler could not use its own timer";
    EXPECT_FALSE(IsWindow(window)) << "the window stayed after the handler returned";
    EXPECT_EQ(closes, 1);
    int ticks = form->ticks;
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(form->ticks, ticks) << "a timer of a gone window ticked";
  }
}

namespace {

// The reader's layout in small: its longest texts in its fonts, two buttons
// side by side, and the status bar under them.
constexpr const char* kScaledForm = R"(
object TestForm: TTestForm
  Caption = 'Scaled'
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
    Caption = 'Memory positions available:'
    Font.Height = -16
  end
  object Count: TLabel
    Left = 56
    Top = 8
    Width = 20
    Height = 20
    Caption = '25'
    Font.Height = -16
  end
  object First: TButton
    Left = 8
    Top = 60
    Width = 129
    Height = 25
    Caption = 'Clear instrument memory'
    TabOrder = 1
    OnClick = FirstClick
  end
  object Second: TButton
    Left = 160
    Top = 60
    Width = 129
    Height = 25
    Caption = 'Connect instrument'
    TabOrder = 0
    OnClick = SecondClick
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 101
    Width = 300
    Height = 19
    SimplePanel = True
    SizeGrip = False
  end
  object Tick: TTimer
    Enabled = False
    OnTimer = TickTimer
  end
  object Dialog: TSaveDialog
  end
end
)";

RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// How wide the control's text is in the control's own font.
int TextWidth(HWND control) {
  char text[256] = {};
  GetWindowTextA(control, text, sizeof text);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

}  // namespace

// At the screen's DPI (dpi_test.sh runs this at 96, 144 and 192) the form
// file's pixels and fonts are scaled from 96: the window grows with the
// scale, every text fits its control, and the status bar covers nothing.
TEST(Win32WindowLibrary, TheFormIsScaledToTheScreensDpiAndEveryTextFits) {
  Application->Initialize(0, nullptr);
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (const char* expected = std::getenv("Q7_EXPECT_DPI")) {
    ASSERT_EQ(dpi, std::atoi(expected)) << "the DPI was not set";
  }
  auto form = std::make_unique<TTestForm>(Application, kScaledForm);
  form->Load();
  form->Show();
  RunFor(std::chrono::milliseconds(200));
  HWND window = static_cast<HWND>(form->NativeWindow());
  RECT client;
  GetClientRect(window, &client);
  double scale = dpi / 96.0;
  EXPECT_NEAR(client.right, 300 * scale, 300 * scale * 0.10) << "at " << dpi << " DPI";
  EXPECT_GE(client.bottom, 120 * scale * 0.95) << "at " << dpi << " DPI";
  EXPECT_LE(client.bottom, 120 * scale * 1.25) << "at " << dpi << " DPI";
  // The program's own view stays in the form file's units.
  EXPECT_EQ(form->First->Left, 8);
  EXPECT_EQ(form->Second->Width, 129);

  HWND bar = FindWindowExA(window, nullptr, STATUSCLASSNAMEA, nullptr);
  ASSERT_NE(bar, nullptr);
  RECT bar_rect = ClientRectOf(bar);
  RECT label = ClientRectOf(H(form->Label1));
  EXPECT_LE(TextWidth(H(form->Label1)), label.right - label.left) << "the label's text is clipped";
  EXPECT_LE(label.right, client.right) << "the label runs out of the window";
  for (TButton* button : {form->First, form->Second}) {
    RECT r = ClientRectOf(H(button));
    // A push button draws its text inside a border of a few pixels each side.
    EXPECT_LE(TextWidth(H(button)) + 2 * 3 * scale, r.right - r.left) << button->Caption.Get() << " is clipped";
    EXPECT_LE(r.bottom, bar_rect.top) << "the status bar covers " << button->Caption.Get();
    EXPECT_GE(r.top, label.bottom) << "the label overlaps " << button->Caption.Get();
    EXPECT_LE(r.right, client.right);
  }
  // The label's text outgrew its box (40 wide in the form file): the count
  // beside it keeps the form file's gap (8) to where the text ends.
  auto gap_after_label = [&] {
    HWND count = FindWindowExA(window, nullptr, "STATIC", "25");
    return count != nullptr ? ClientRectOf(count).left - ClientRectOf(H(form->Label1)).right : -1000L;
  };
  EXPECT_GE(gap_after_label(), static_cast<long>(8 * scale) - 1)
      << "the count runs into the label at " << dpi << " DPI";
  RECT first = ClientRectOf(H(form->First)), second = ClientRectOf(H(form->Second));
  EXPECT_LE(first.right, second.left) << "the buttons overlap";
  EXPECT_EQ(bar_rect.bottom, client.bottom) << "the status bar sits at the bottom";
  std::printf("[   DPI    ] %d: client %ldx%ld, status bar %ld high\n", dpi, client.right, client.bottom,
              bar_rect.bottom - bar_rect.top);

  // Moved to a monitor of twice the scale: Windows says so with
  // WM_DPICHANGED and the rectangle it suggests, and the form is laid out
  // anew at the new DPI (sent here by hand: Wine has one DPI for all).
  // (Only where twice the window still fits the virtual screen.)
  if (2 * client.right + 64 > GetSystemMetrics(SM_CXSCREEN) || 2 * client.bottom + 128 > GetSystemMetrics(SM_CYSCREEN))
    return;
  RECT window_rect;
  GetWindowRect(window, &window_rect);
  WORD doubled = static_cast<WORD>(2 * dpi);
  SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(doubled, doubled), reinterpret_cast<LPARAM>(&window_rect));
  RECT after;
  GetClientRect(window, &after);
  EXPECT_NEAR(after.right, 2 * client.right, client.right * 0.10) << "after WM_DPICHANGED";
  EXPECT_NEAR(after.bottom, 2 * client.bottom, client.bottom * 0.25) << "after WM_DPICHANGED";
  RECT button = ClientRectOf(H(form->First));
  EXPECT_LE(TextWidth(H(form->First)) + 2 * 3 * 2 * scale, button.right - button.left) << "clipped after WM_DPICHANGED";
  EXPECT_EQ(form->First->Width, 129) << "the form file's units, whatever the DPI";
  EXPECT_GE(gap_after_label(), static_cast<long>(16 * scale) - 1)
      << "the count runs into the label after WM_DPICHANGED";
}

TEST(Win32WindowLibrary, AMessageBoxWaitsWhileTheFormsTimersTick) {
  auto form = ShownForm();
  form->Tick->Interval = 50;
  form->Tick->Enabled = true;
  // Answered from a tick: only a box whose loop lets the timers run is ever
  // answered so.
  form->on_tick = [&] {
    if (form->ticks < 5) return;
    if (HWND box = ThreadWindow(GetCurrentThreadId(), "#32770")) PostMessageA(box, WM_COMMAND, IDOK, 0);
  };
  // Should the ticks stop, a watchdog answers the box after 20 s and the
  // count below shows it.
  std::atomic<bool> answered{false};
  int ticks_at_watchdog = -1;
  DWORD thread = GetCurrentThreadId();
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !answered; ++i) Sleep(100);
    if (answered) return;
    ticks_at_watchdog = form->ticks;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM) -> BOOL {
          PostMessageA(window, WM_COMMAND, IDOK, 0);
          return TRUE;
        },
        0);
  });
  int result = MessageBoxA(nullptr, "Waiting for the ticks.", "Box", MB_OK);
  answered = true;
  watchdog.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(ticks_at_watchdog, -1) << "the box was still open after 20 s, with " << ticks_at_watchdog << " ticks";
  EXPECT_GE(form->ticks, 5);
  form->Tick->Enabled = false;
}

TEST(Win32WindowLibrary, TheSaveDialogAsksBeforeReplacingAddsNoExtensionAndMovesTheCurrentDirectory) {
  auto form = ShownForm();
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string base = std::string(temp) + "q7-dialog-test-" + std::to_string(GetCurrentProcessId());
  std::string folder = base + "\\chosen";
  CreateDirectoryA(base.c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string existing = folder + "\\site4.csv";
  std::ofstream(existing, std::ios::binary) << "last week's measurements";
  SetCurrentDirectoryA(base.c_str());

  form->Dialog->InitialDir = ".";
  form->Dialog->Title = "Save test";
  form->Dialog->FileName = "*.csv";
  form->Dialog->Filter = "Comma separated file (*.csv)|*.csv";
  bool asked = false, back_in_dialog = false;
  DWORD thread = GetCurrentThreadId();
  std::thread person([&] {
    HWND dialog = WaitFor([&] { return FindWindowA("#32770", "Save test"); });
    if (dialog == nullptr) return;
    ChooseInDialog(dialog, existing);
    // The dialog's question about the existing file: No.
    HWND question = WaitFor([&] { return ThreadWindow(thread, "#32770", dialog); });
    asked = question != nullptr;
    if (asked) PostMessageA(question, WM_COMMAND, IDNO, 0);
    Sleep(500);
    back_in_dialog = IsWindowVisible(dialog) && ThreadWindow(thread, "#32770", dialog) == nullptr;
    if (!back_in_dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ChooseInDialog(dialog, folder + "\\site5");
  });
  bool chosen = form->Dialog->Execute();
  person.join();

  EXPECT_TRUE(asked) << "no question before an existing file was chosen";
  EXPECT_TRUE(back_in_dialog) << "No did not return to the dialog";
  EXPECT_TRUE(chosen);
  EXPECT_EQ(form->Dialog->FileName, folder + "\\site5") << "the name is taken as typed, no extension added";
  EXPECT_EQ(FileText(existing), "last week's measurements");

  // A device's name is no file that exists: no question (the download then
  // refuses it), the name returned as typed.
  bool device_asked = false;
  std::thread device_person([&] {
    HWND dialog = WaitFor([&] { return FindWindowA("#32770", "Save test"); });
    if (dialog == nullptr) return;
    ChooseInDialog(dialog, folder + "\\com5.csv");
    Sleep(1500);
    HWND question = ThreadWindow(thread, "#32770", dialog);
    device_asked = question != nullptr;
    if (device_asked) PostMessageA(question, WM_COMMAND, IDNO, 0);
    if (IsWindowVisible(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  bool device_chosen = form->Dialog->Execute();
  device_person.join();
  EXPECT_FALSE(device_asked) << "a device's name got the replace question";
  EXPECT_TRUE(device_chosen);
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof current, current);
  EXPECT_EQ(std::string(current), folder) << "\".\" would not be the folder chosen last";
  DeleteFileA(existing.c_str());
  RemoveDirectoryA(folder.c_str());
  RemoveDirectoryA(base.c_str());
}
