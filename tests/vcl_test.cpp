// The window library stand-in, in a real (offscreen) Qt window.
#include "vcl/vcl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "os/sleep.h"
#include "tests/support/boxes.h"
#include "tests/support/dialogs.h"
#include "tests/support/qt_pump.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_form.h"
#include "vcl/form_file.h"
#include "vcl/message_box.h"
#include "vcl/qt_widgets.h"

using testing_support::AnswerSaveDialog;
using testing_support::BoxAnswerer;
using testing_support::DialogSeen;
using testing_support::FileBytes;
using testing_support::kTestForm;
using testing_support::Later;
using testing_support::QtButton;
using testing_support::RunFor;
using testing_support::RunUntil;
using testing_support::TempDir;
using testing_support::TTestForm;

namespace {

// The form comes back loaded, its components bound, but not yet shown; tests that need a window
// call Show themselves. A text the form cannot take makes this throw, so the rejection tests can
// wrap the one call.
std::unique_ptr<TTestForm> MakeForm(std::string_view text = kTestForm) {
  auto form = std::make_unique<TTestForm>(Application, text);
  form->Load();
  return form;
}

// The cast is unchecked: it relies on a QLabel being the widget behind a TLabel, so a change of
// that widget has to be followed here.
QLabel* QtLabel(TLabel* label) { return static_cast<QLabel*>(vcl::QtWidget(label)); }

}  // namespace

TEST(FormFile, ParsesObjectsPropertiesAndTheQuotingOfTexts) {
  // Adjacent pieces of a text join into one value: 'it''s' gives it's, #13#10 adds CR and LF, and
  // 'two' follows. The comment after // is dropped.
  vcl::FormObject root = vcl::ParseFormFile(
      "object F: TF\n  Caption = 'it''s'#13#10'two' // comment\n  Left = -5\n"
      "  OnCreate = Go\n  object B: TButton\n    Caption = #38'x'\n  end\nend\n");
  EXPECT_EQ(root.name, "F");
  EXPECT_EQ(root.class_name, "TF");
  // Fatal on a wrong count, since the lines below dereference what Find gives.
  ASSERT_EQ(root.properties.size(), 3u);
  EXPECT_EQ(root.Find("Caption")->value.text, "it's\r\ntwo");
  EXPECT_EQ(root.Find("Left")->value.integer, -5);
  // A bare word such as Go keeps a kind of its own, apart from quoted text.
  EXPECT_EQ(root.Find("OnCreate")->value.kind, vcl::FormValue::Kind::Identifier);
  ASSERT_EQ(root.children.size(), 1u);
  // #38 is the ampersand, so a character code may also open a text.
  EXPECT_EQ(root.children[0].Find("Caption")->value.text, "&x");
}

TEST(FormFile, MalformedTextIsRejectedWithItsLine) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"object F: TF\n  Caption = 'open\nend\n", "line 2"},
      {"object F: TF\n  Left = 1\n", "line 3"},
      {"object F: TF\n  Caption = #300\nend", "line 2"},
      {"object F: TF\nend\nend", "line 3"},
      {"object F TF\nend", "line 1"},
      {"object F: TF\n  Left = \nend", "line 3"},
      {"object F: TF\n  Left = 99999999999\nend", "line 2"},
      {"", "line 1"},
  };
  for (const Case& c : cases) {
    try {
      vcl::ParseFormFile(c.text);
      // Reached when nothing was thrown. ADD_FAILURE records the failure and goes on, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message.find(c.line), std::string::npos) << e.Message;
    }
  }
  // A hundred objects opened one inside the other with no "end" at all: the parser has to answer
  // with its Exception rather than run on through the nesting.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "object A: TA\n";
  EXPECT_THROW(vcl::ParseFormFile(deep), Exception);
}

TEST(Form, LoadingRejectsWhatTheFormCannotHold) {
  // In order: an object of a class the form does not hold, a handler name it does not know, a
  // property a button does not have, and a number where a caption needs text.
  const char* bad[] = {
      "object F: TF object X: TMemo end end",
      "object F: TF object First: TButton OnClick = NoSuchHandler end end",
      "object F: TF object First: TButton Colour = 3 end end",
      "object F: TF object First: TButton Caption = 5 end end",
  };
  for (const char* text : bad) EXPECT_THROW(MakeForm(text), Exception) << text;
  // The whole form, but for one property: only that property can be the fault.
  for (const char* focus : {"FocusControl = Nothing", "FocusControl = Tick" /* a timer is no control */}) {
    std::string text = kTestForm;
    // Inserting just before its caption puts the property inside Label1's object. That caption has
    // to stay in kTestForm: without it find gives npos, and replace throws std::out_of_range
    // instead of the Exception expected here.
    text.replace(text.find("Caption = 'Label1'"), 0, std::string(focus) + "\n    ");
    EXPECT_THROW(MakeForm(text), Exception) << focus;
  }
  // The counterpart: the same property at the same place, naming a real button, loads. So the two
  // refusals above come from the name given, not from FocusControl itself.
  std::string good = kTestForm;
  good.replace(good.find("Caption = 'Label1'"), 0, "FocusControl = First\n    ");
  EXPECT_NO_THROW(MakeForm(good));
}

TEST(Form, IsAFixedSizeDialogWindowCentredWithItsCaptionAsGiven) {
  // Unlike the form's caption, so that an appended application title would show in the window
  // title checked below.
  Application->Title = "AppTitle";
  auto form = MakeForm();
  // The creation handler has run once by the end of loading, before the window is shown.
  EXPECT_EQ(form->created, 1);
  form->Show();
  QWidget* w = vcl::QtWindow(form.get());
  EXPECT_EQ(w->size(), QSize(300, 120));
  // Equal minimum and maximum sizes are what keep a Qt window from being resized.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w->windowTitle(), "Test window") << "the application title must not be appended";
  QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // QRect::center works in whole pixels, 300 pixels from 0 giving 149, so each axis may be off by
  // one.
  EXPECT_LE((w->geometry().center() - centre).manhattanLength(), 2);
  // Setting the title has to reach Qt's application name too, with a form already open.
  Application->Title = "VivedezEzuR7O";
  EXPECT_EQ(QCoreApplication::applicationName(), "VivedezEzuR7O");
}

TEST(Label, ShowsPlainTextWithoutAcceleratorMarks) {
  auto form = MakeForm();
  struct Case {
    const char* caption;
    const char* shown;
  } cases[] = {
      {"&Save", "Save"},          {"R&&D", "R&D"},           {"a && b &c", "a & b c"},
      {"<b>25</b>", "<b>25</b>"}, {"trailing&", "trailing"}, {"\xe9t\xe9", "\u00e9t\u00e9"},
  };
  // A single & disappears and a double one becomes one, so "a && b &c" shows as "a & b c". The
  // last caption holds the single byte E9 for an accented e, which the label has to convert: the
  // text read back from Qt is UTF-8.
  for (const Case& c : cases) {
    form->Label1->Caption = c.caption;
    EXPECT_EQ(QtLabel(form->Label1)->text().toStdString(), c.shown) << c.caption;
    // The property keeps the caption as it was set, marks and bytes included; the conversion
    // touches what the widget shows.
    EXPECT_EQ(std::string(form->Label1->Caption), c.caption);
  }
  // With plain text as the format, "<b>25</b>" appears as typed instead of as a bold 25.
  EXPECT_EQ(QtLabel(form->Label1)->textFormat(), Qt::PlainText);
}

TEST(Label, FitsItsSizeToTheTextAndGrowsTallerWithLineBreaks) {
  auto form = MakeForm();
  form->Label1->Caption = "25";
  // Both sizes are copied to plain numbers now, because the next caption changes what the
  // properties report.
  int one_line = form->Label1->Height, short_width = form->Label1->Width;
  form->Label1->Caption = "25 memory positions";
  EXPECT_GT(int(form->Label1->Width), short_width);
  // Two lines have to exceed one and a half line heights, and the three below two and a half: with
  // a line of 16 pixels, more than 24 and more than 40. The slack allows for fonts and margins.
  // The captions cover CR LF, a lone LF and a lone CR as line breaks.
  form->Label1->Caption = "25\r\n>";
  EXPECT_GT(int(form->Label1->Height), one_line * 3 / 2);
  form->Label1->Caption = "25\n>\r>";
  EXPECT_GT(int(form->Label1->Height), one_line * 5 / 2);
}

TEST(Button, FocusStartsOnTheFirstVisibleButtonInTabOrderAndEnterClicksIt) {
  auto form = MakeForm();
  form->Show();
  // Qt reports a focus widget for the active window, so the window is activated by hand before the
  // focus is read.
  QApplication::setActiveWindow(vcl::QtWindow(form.get()));
  // Second comes before First in the tab order, despite their names.
  EXPECT_EQ(QApplication::focusWidget(), QtButton(form->Second));
  // The focused button shows as default, as on Windows; no other one is.
  EXPECT_FALSE(QtButton(form->First)->isDefault());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form->second_clicks, 1);
  // Tab moves the focus on to First. The click there uses Key_Enter, the keypad's key, which Qt
  // tells apart from the Key_Return used above; both have to click.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), QtButton(form->First));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  EXPECT_EQ(form->first_clicks, 1);

  auto hidden_first = MakeForm();
  // Hidden before Show, so that the choice of the starting focus has to pass over it.
  hidden_first->Second->Visible = false;
  hidden_first->Show();
  QApplication::setActiveWindow(vcl::QtWindow(hidden_first.get()));
  EXPECT_EQ(QApplication::focusWidget(), QtButton(hidden_first->First));
}

TEST(Button, ClickRunsTheHandlerEvenWhenHidden) {
  auto form = MakeForm();
  form->First->Visible = false;
  EXPECT_FALSE(form->First->Visible);
  // Click called from code runs the handler whatever Visible says, unlike a user's click that was
  // held back, which is dropped once its button is hidden.
  form->First->Click();
  EXPECT_EQ(form->first_clicks, 1);
}

TEST(Button, UserClicksDuringAHandlerRunAfterItOnceEach) {
  auto form = MakeForm();
  form->Show();
  // Stays -1 if the handler does not run at all, so the check for 0 below cannot pass by accident.
  int second_during = -1;
  form->on_first = [&] {
    QtButton(form->Second)->click();
    QtButton(form->Second)->click();
    QtButton(form->First)->click();  // no nesting of the running handler either
    // Handling messages inside the handler must not release the clicks held back above.
    Application->ProcessMessages();
    second_during = form->second_clicks;
  };
  QtButton(form->First)->click();
  // While First's handler runs, nothing else does. Afterwards the two clicks on Second count as
  // one, giving 1, and First's held back click adds a run to the one in progress, giving 2.
  EXPECT_EQ(second_during, 0);
  EXPECT_EQ(form->second_clicks, 1);
  EXPECT_EQ(form->first_clicks, 2);
}

TEST(Button, AHeldBackClickIsDroppedWhenTheHandlerHidItsButton) {
  auto form = MakeForm();
  form->Show();
  form->on_first = [&] {
    QtButton(form->Second)->click();  // held back ...
    form->Second->Visible = false;    // ... and the operation hides its button
  };
  // The button was visible when clicked and hidden by the time the handler ended, so visibility
  // has to be looked at when the held click comes due.
  QtButton(form->First)->click();
  EXPECT_EQ(form->second_clicks, 0);
  // Shown again and clicked, Second counts 1. A count of 2 would mean the earlier click had been
  // kept for later instead of dropped.
  form->Second->Visible = true;
  QtButton(form->Second)->click();
  EXPECT_EQ(form->second_clicks, 1) << "a click on a shown button runs";
}

TEST(Timer, EnablingARunningTimerKeepsItsPeriodAndDisablingAStoppedOneDoesNothing) {
  auto form = MakeForm();
  form->Tick->Interval = 600;
  QElapsedTimer clock;
  clock.start();
  form->Tick->Enabled = true;
  RunFor(400);
  form->Tick->Enabled = true;
  while (form->ticks == 0 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // A restarted period would tick near 1000 ms.
  EXPECT_LT(clock.elapsed(), 850);
  form->Tick->Enabled = false;
  form->Tick->Enabled = false;
  EXPECT_FALSE(form->Tick->Enabled);
  int ticks = form->ticks;
  RunFor(700);
  EXPECT_EQ(form->ticks, ticks);
}

TEST(Application, ProcessMessagesRunsAnOverdueTimerOnceAndReturns) {
  auto form = MakeForm();
  form->Tick->Enabled = true;
  // No events are handled during this sleep, so the tick falls due and waits. The periods missed
  // are not made up: one tick comes, and ProcessMessages returns although the timer is still
  // enabled.
  os::Sleep(300);
  Application->ProcessMessages();
  EXPECT_EQ(form->ticks, 1);
  form->Tick->Enabled = false;
}

namespace {

// The object name StatusBar1 has to match the one given to the binder in TStatusForm::Bind.
constexpr const char* kStatusForm = R"(
object StatusForm: TStatusForm
  ClientWidth = 200
  ClientHeight = 60
  object StatusBar1: TStatusBar
    Left = 0
    Top = 40
    Width = 200
    Height = 20
    SimplePanel = True
  end
end
)";

// A form with nothing but a status bar. StatusBar1 is null until Load has bound it, so Load comes
// before any use of it.
class TStatusForm : public TForm {
 public:
  explicit TStatusForm(TComponent* owner) : TForm(owner, kStatusForm) {}
  TStatusBar* StatusBar1 = nullptr;

 protected:
  void Bind(vcl::FormBinder& b) override { b.Component("StatusBar1", StatusBar1); }
};

}  // namespace

// A scan sets a text per port: the bar paints a new one at most once a
// frame (16 ms), and the latest is always shown at the end of its frame.
TEST(StatusBar, ANewTextIsShownAtMostOnceAFrameAndTheLatestAlwaysComes) {
  TStatusForm form(Application);
  form.Load();
  form.Show();
  auto* bar = static_cast<QStatusBar*>(vcl::QtWidget(form.StatusBar1));
  auto start = std::chrono::steady_clock::now();
  form.StatusBar1->SimpleText = "Testing COM1";
  form.StatusBar1->SimpleText = "Testing COM2";
  form.StatusBar1->SimpleText = "Testing COM3";
  // Only where the three came within one frame does the bar still show the
  // first (a busy machine may have taken longer between them).
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(16)) {
    EXPECT_EQ(bar->currentMessage().toStdString(), "Testing COM1") << "shown at once, and the others held back";
  }
  EXPECT_EQ(std::string(form.StatusBar1->SimpleText), "Testing COM3") << "the bar's text is the latest at once";
  EXPECT_TRUE(RunUntil([&] { return bar->currentMessage() == "Testing COM3"; }, 30000))
      << "the latest text never came: the bar shows " << bar->currentMessage().toStdString();
  RunFor(100);
  form.StatusBar1->SimpleText = "Done.";
  EXPECT_EQ(bar->currentMessage().toStdString(), "Done.") << "a text after a quiet frame is shown at once";
}

TEST(MessageBox, WaitsWhileTheMainWindowStaysEnabledAndTimersTick) {
  auto form = MakeForm();
  form->Show();
  QApplication::setActiveWindow(vcl::QtWindow(form.get()));
  form->Tick->Enabled = true;
  QMessageBox* seen = nullptr;
  bool main_enabled = false;
  bool kept_over_the_window = false;
  int ticks_while_waiting = 0;
  // MessageBoxA does not return until it is answered, so the checks run from a timer inside its
  // wait. The click on OK at the end is what lets the call return, and the results are kept in
  // locals to be checked afterwards.
  Later person(400, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) seen = box;
    // The box must not be modal either: an active modal widget would block the main window even
    // while isEnabled still says true.
    main_enabled = vcl::QtWindow(form.get())->isEnabled() && !QApplication::activeModalWidget();
    // Not owned, yet transient for the window: kept above it, so that a click
    // on the window never hides the question.
    kept_over_the_window = seen != nullptr && seen->parentWidget() == nullptr &&
                           seen->windowHandle()->transientParent() == vcl::QtWindow(form.get())->windowHandle();
    ticks_while_waiting = form->ticks;
    if (seen) seen->button(QMessageBox::Ok)->click();
  });
  int answer = MessageBoxA(nullptr, "Line one\r\nline two", "ERROR", MB_OK);
  form->Tick->Enabled = false;
  // Just the pointer is compared here; the box itself may be gone once the call has returned.
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(main_enabled);
  EXPECT_TRUE(kept_over_the_window);
  // The ticks were counted before the click, so they came while the box was waiting.
  EXPECT_GE(ticks_while_waiting, 4);
}

TEST(MessageBox, ShowsItsTextAndCaptionPlainWithoutIcon) {
  // Has to exist before the call, which blocks until something presses a button.
  BoxAnswerer answerer;
  EXPECT_EQ(MessageBoxA(nullptr, "<i>x</i>\r\ny", "", MB_OK), IDOK);
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, "<i>x</i>\ny");
  EXPECT_EQ(answerer.seen()[0].caption, "");
  EXPECT_FALSE(answerer.seen()[0].yes_no);
}

TEST(MessageBox, YesNoIgnoresEscapeAndTheCloseBoxAndTakesEnterAsYes) {
  bool visible_after_escape = false, visible_after_close = false;
  // Starts as something other than the expected NoIcon, so the check below needs a value read from
  // a real box.
  QMessageBox::Icon icon = QMessageBox::Warning;
  Later person(200, [&] {
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    if (!box) return;
    icon = box->icon();
    // Escape and the close box come first and must leave the box open. Return comes last because
    // it answers Yes and ends the wait.
    QTest::keyClick(box, Qt::Key_Escape);
    visible_after_escape = box->isVisible();
    box->close();
    visible_after_close = box->isVisible();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Sure ?", "", MB_YESNO), IDYES);
  EXPECT_TRUE(visible_after_escape);
  EXPECT_TRUE(visible_after_close);
  EXPECT_EQ(icon, QMessageBox::NoIcon);

  // Created after the first box is finished, so that it cannot answer that one in the person's
  // place.
  BoxAnswerer no(QMessageBox::No);
  EXPECT_EQ(MessageBoxA(nullptr, "Sure ?", "", MB_YESNO), IDNO);
}

TEST(SaveDialog, TakesItsSettingsAndLeavesTheCurrentDirectoryAtTheFolderChosen) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The current directory belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  QString previous = QDir::currentPath();
  auto form = MakeForm();
  form->Dialog->InitialDir = dir.path();
  form->Dialog->Title = "Save measurements.";
  form->Dialog->FileName = "*.csv";
  form->Dialog->Filter = "Comma separated file (*.csv)|*.csv";
  DialogSeen seen;
  // A name without extension is taken as typed.
  AnswerSaveDialog(dir / "sub/site4", &seen);
  ASSERT_TRUE(form->Dialog->Execute());
  EXPECT_EQ(form->Dialog->FileName, dir / "sub/site4");
  // Compared in canonical form, since the temporary folder's path may contain symbolic links.
  EXPECT_EQ(QDir::currentPath().toStdString(), std::filesystem::canonical(dir / "sub").string());
  EXPECT_EQ(seen.title, "Save measurements.");
  EXPECT_EQ(seen.directory.toStdString(), std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(seen.file_name, "*.csv");
  // A filter is a pair, description|pattern, and the dialog lists the description.
  EXPECT_EQ(seen.filters, QStringList{"Comma separated file (*.csv)"});
  QDir::setCurrent(previous);
}

TEST(SaveDialog, AnExistingFileIsReplacedOnlyAfterYesAndNoReturnsToTheDialog) {
  TempDir dir;
  std::ofstream(dir / "site4.csv") << "last week";
  auto form = MakeForm();
  form->Dialog->InitialDir = dir.path();
  // The course expected: the name is entered, No is answered, the dialog is found still open, the
  // name is entered again, and Yes ends it. That makes two questions, with one answer left in
  // between.
  std::vector<QMessageBox::StandardButton> answers{QMessageBox::No, QMessageBox::Yes};
  std::vector<std::string> questions;
  bool open_after_no = false;
  // Enter in the name field, outside the driver's tick: the question waits
  // in a loop of its own, in which the driver must tick again.
  QLineEdit* enter_in = nullptr;
  QTimer enter;
  enter.setSingleShot(true);
  QObject::connect(&enter, &QTimer::timeout, [&] { QTest::keyClick(enter_in, Qt::Key_Return); });
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    // Questions are looked for before dialogs: the file dialog stays visible beneath its question,
    // and typing into it then would disturb the answer due.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && !answers.empty()) {
        questions.push_back(box->text().toStdString());
        QMessageBox::StandardButton answer = answers.front();
        // Taken off the list before the click, so whatever runs during the click already sees the
        // next answer.
        answers.erase(answers.begin());
        box->button(answer)->click();
        return;
      }
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      // One answer left means No has been given and Yes is still due, so a visible dialog here has
      // survived the No.
      if (answers.size() == 1) open_after_no = true;
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      edit->setText(QString::fromStdString(dir / "site4.csv"));
      enter_in = edit;
      enter.start(0);
      return;
    }
  });
  driver.start(50);
  ASSERT_TRUE(form->Dialog->Execute());
  EXPECT_EQ(form->Dialog->FileName, dir / "site4.csv");
  ASSERT_EQ(questions.size(), 2u) << "asked once per choice of the existing file";
  EXPECT_NE(questions[0].find("site4.csv"), std::string::npos) << questions[0];
  EXPECT_TRUE(open_after_no) << "No returns to the dialog";
  EXPECT_EQ(FileBytes(dir / "site4.csv"), "last week") << "the dialog itself writes nothing";
}

TEST(SaveDialog, EnterOnAWildcardNameFiltersInsteadOfChoosingAFile) {
  TempDir dir;
  auto form = MakeForm();
  form->Dialog->InitialDir = dir.path();
  form->Dialog->FileName = "*.csv";
  bool still_open = false;
  Later person(200, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
        // Read right after the key and before reject, which then ends the dialog so that Execute
        // can return false.
        still_open = dialog->isVisible();
        dialog->reject();
      }
  });
  EXPECT_FALSE(form->Dialog->Execute());
  EXPECT_TRUE(still_open);
  EXPECT_FALSE(std::filesystem::exists(dir / "*.csv"));
}

TEST(SaveDialog, CancelLeavesTheFileNameAlone) {
  auto form = MakeForm();
  form->Dialog->FileName = "keep.csv";
  DialogSeen seen;
  // The empty path makes the helper cancel the dialog instead of choosing a file.
  AnswerSaveDialog("", &seen);
  EXPECT_FALSE(form->Dialog->Execute());
  EXPECT_EQ(form->Dialog->FileName, "keep.csv");
}
