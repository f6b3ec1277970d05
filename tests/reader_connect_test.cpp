// Start-up and Connect: the reader's window over simulated instruments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "comm/serial_link.h"
#include "serial/port_numbers.h"
#include "serial/serial_port.h"
#include "tests/support/reader.h"
#include "tests/support/recording_window.h"
#include "vcl/form_file.h"
#include "vcl/qt_widgets.h"

extern const char kUnit1Form[];

using namespace testing_support;

int q7reader_entry(int argc, char** argv);

namespace {

// The descriptors this process has open on `path`.
std::vector<std::string> OpenOn(const std::string& path) {
  std::vector<std::string> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) fds.push_back(entry.path().filename());
  }
  return fds;
}
// The program's entry with no arguments, as a launcher starts it.
int RunEntry() {
  static char name[] = "q7reader";
  static char* argv[] = {name, nullptr};
  return q7reader_entry(1, argv);
}
}  // namespace

namespace {

class Connect : public ::testing::Test, public ReaderFixture {
 protected:
  BoxAnswerer boxes;
};

sim::InstrumentOptions WithCount(int count) {
  sim::InstrumentOptions options;
  options.memory_count = count;
  return options;
}

// How the window stands after Connect.
struct WindowState {
  std::string label3, label1, label2;
  bool connect_shown, save_and_clear_shown;
};

WindowState StateOf(TForm1& f) {
  EXPECT_EQ(Shown(f.Button2), Shown(f.Button4));
  return {Text(f.Label3), Text(f.Label1), Text(f.Label2), Shown(f.Button1), Shown(f.Button2)};
}

void ExpectState(TForm1& f, const WindowState& want, const std::string& what) {
  WindowState got = StateOf(f);
  EXPECT_EQ(got.label3, want.label3) << what;
  EXPECT_EQ(got.label1, want.label1) << what;
  EXPECT_EQ(got.label2, want.label2) << what;
  EXPECT_EQ(got.connect_shown, want.connect_shown) << what;
  EXPECT_EQ(got.save_and_clear_shown, want.save_and_clear_shown) << what;
}

const char* const kCountLabel = "Memory positions available in instrument:";
const WindowState kNotFound{"Instrument not found.", "", "", true, false};

}  // namespace

TEST_F(Connect, ScansPortsInOrderAndStopsAtTheInstrumentOnPort3) {
  auto& one = ports.Silent(1);
  auto& two = ports.Silent(2);
  auto& instrument = ports.Add(3, WithCount(25));
  auto& after = ports.Silent(4);
  auto& second_bank = ports.Silent(129);
  TForm1& f = Start();
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
  ASSERT_EQ(one.Log().size(), 1u);
  ASSERT_EQ(two.Log().size(), 1u);
  EXPECT_EQ(one.Commands(), std::vector<std::string>{"\r"});
  EXPECT_LT(one.Log()[0].seconds + 0.1, two.Log()[0].seconds + (two.Log()[0].seconds - one.Log()[0].seconds));
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
  EXPECT_TRUE(after.Log().empty());
  EXPECT_TRUE(second_bank.Log().empty()) << "the second bank is skipped once found";
}

TEST_F(Connect, FindsTheInstrumentOnPort200AndNeverProbes128) {
  auto& last_first_bank = ports.Silent(127);
  auto& never = ports.Silent(128);
  auto& first_second_bank = ports.Silent(129);
  auto& instrument = ports.Add(200, WithCount(9));
  auto& after = ports.Silent(201);
  // Port 256 does not exist for the reader, whatever the folder holds.
  ASSERT_EQ(symlink(ports.At(201).Path().c_str(), ports.PathOf(256).c_str()), 0);
  TForm1& f = Start();
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
  EXPECT_EQ(Text(f.Label1), "9\r\n>");
  EXPECT_EQ(last_first_bank.Commands(), std::vector<std::string>{"\r"});
  EXPECT_TRUE(never.Log().empty());
  EXPECT_EQ(first_second_bank.Commands(), std::vector<std::string>{"\r"});
  EXPECT_LT(last_first_bank.Log()[0].seconds, first_second_bank.Log()[0].seconds + 1e-3);
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
  EXPECT_TRUE(after.Log().empty());
}

TEST_F(Connect, AnInstrumentOnlyOn128IsNeverFound) {
  ports.Add(128, WithCount(4));
  TForm1& f = Start();
  ExpectState(f, kNotFound, "port 128");
  EXPECT_TRUE(ports.At(128).Log().empty());
}

TEST_F(Connect, ScansAgainWhileNothingWasFoundAndOnlyAsksTheCountOnceConnected) {
  TForm1& f = Start();
  ExpectState(f, kNotFound, "start");
  auto& instrument = ports.Add(5, WithCount(12));
  QtButton(f.Button1)->click();
  EXPECT_EQ(Status(f), "Found Instrument on COM5");
  ExpectState(f, {"Instrument found.", "12\r\n>", kCountLabel, false, true}, "after connect");
  EXPECT_TRUE(RunUntil([&] { return Status(f).empty(); }, 30000)) << "the status clears 3000 ms later";

  f.Button1->Click();  // hidden, as the erase runs it
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN", "MN"}));
  EXPECT_EQ(Status(f), "") << "no scan, no status";
}

TEST_F(Connect, ACountReplyWithoutANumberEndsTheProgramWithStatus1AfterTheFirmwareBox) {
  sim::InstrumentOptions late, letter;
  late.count_delay_ms = 1000;  // far past the 200 ms allowed: nothing has arrived
  letter.count_style = sim::CountStyle::kLetterFirst;
  for (const sim::InstrumentOptions& options : {late, letter}) {
    EXPECT_EXIT(
        {
          ports.Add(3, options);
          Start();
          std::exit(Ended());
        },
        ::testing::ExitedWithCode(1), "box: \\[ERROR\\] You need to upgrade the firmware in your instrument.");
  }
}

TEST_F(Connect, AReplyLargerThanTheReceiveBufferIsCutSafely) {
  sim::InstrumentOptions huge;
  huge.count_style = sim::CountStyle::kOversized;
  huge.oversized_bytes = 45000;
  ports.Add(3, huge);
  TForm1& f = Start();
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
  EXPECT_EQ(MemoryPositions, 25);
  // The rest keeps arriving in polls that nothing resets.
  RunFor(1500);
  EXPECT_LT(f.Link.ReplyLength(), kComBufSize);
  EXPECT_EQ(f.Link.Reply()[f.Link.ReplyLength()], 0);
  EXPECT_LT(std::strlen(f.Link.Reply()), static_cast<size_t>(kComBufSize));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"ERROR, ComBufPointer is out of bounds..."});
}

TEST_F(Connect, APortThatIsNoSerialLineGivesItsBoxAndTheScanGoesOn) {
  std::ofstream(ports.dir() / "plain-file") << "x";
  ASSERT_EQ(symlink((ports.dir() / "plain-file").c_str(), ports.PathOf(1).c_str()), 0);
  ports.Add(2, WithCount(3));
  TForm1& f = Start();
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].text, "ERROR, Can't get commport state.");
  EXPECT_EQ(boxes.seen()[0].caption, "");
  EXPECT_EQ(Text(f.Label3), "Instrument found.");
}

TEST_F(Connect, ADeviceThatVanishesWhileIdleBringsBackConnect) {
  ports.Add(3, WithCount(25));
  TForm1& f = Start();
  ASSERT_FALSE(Shown(f.Button1));
  ports.At(3).Unplug();
  ASSERT_TRUE(RunUntil([&] { return !f.Link.PortOpen(); }, 30000));
  ExpectState(f, kNotFound, "after the unplug");
  EXPECT_TRUE(boxes.seen().empty()) << "one clear state, no cascade of boxes";
  EXPECT_EQ(static_cast<QWidget*>(f.Label3->Native())->toolTip(), "") << "the port is no longer told";

  ports.Remove(3);
  auto& back = ports.Add(3, WithCount(30));  // plugged in again
  QtButton(f.Button1)->click();
  ExpectState(f, {"Instrument found.", "30\r\n>", kCountLabel, false, true}, "connected again");
  EXPECT_EQ(back.Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
  // Long after "Found Instrument on COM3" has cleared itself, the window still
  // says where the instrument is: a tool tip, and a description read out.
  const QString where = QString::fromStdString("The instrument is on COM3 (" + back.Path() + ").");
  for (TLabel* label : {f.Label3, f.Label1}) {
    auto* widget = static_cast<QWidget*>(label->Native());
    EXPECT_EQ(widget->toolTip(), where);
    EXPECT_EQ(widget->accessibleDescription(), where);
  }
}

// The focused button hidden by what it did: the focus goes to the first
// visible button in tab order once the job is done (never to Exit, where
// the next Enter would end the program); after the cable is pulled, to
// Connect, which the next Enter is meant for.
TEST_F(Connect, AHiddenFocusedButtonHandsTheFocusToTheFirstVisibleOne) {
  TForm1& f = Start();
  f.Show();
  QApplication::setActiveWindow(vcl::QtWindow(&f));
  // The tab order is Save, Exit, Connect, Clear.
  ASSERT_TRUE(Shown(f.Button1));
  EXPECT_EQ(QApplication::focusWidget(), QtButton(f.Button3)) << "nothing found: Exit, as designed";
  ports.Add(3, WithCount(25));
  QtButton(f.Button1)->setFocus();
  QtButton(f.Button1)->click();
  ASSERT_TRUE(Shown(f.Button2));
  EXPECT_EQ(QApplication::focusWidget(), QtButton(f.Button2)) << "connected: Save, not Exit";
  ports.At(3).Unplug();
  ASSERT_TRUE(RunUntil([&] { return !f.Link.PortOpen(); }, 30000));
  EXPECT_EQ(QApplication::focusWidget(), QtButton(f.Button1)) << "the cable pulled: Connect";
}

// Connect reached by its access key never had the focus to lose: once it
// finds the instrument, the focus still leaves Exit for Save.
TEST_F(Connect, ConnectByItsAccessKeyHandsTheFocusToSaveOnceFound) {
  auto& instrument = ports.Add(3, WithCount(25));
  // Held by another program through the start-up scan, then let go: no port
  // appears, and only Connect finds it.
  int holder = testing_support::HoldAsAnotherProgram(instrument.Path());
  ASSERT_GE(holder, 0);
  TForm1& f = Start();
  f.Show();
  QApplication::setActiveWindow(vcl::QtWindow(&f));
  ASSERT_EQ(Text(f.Label3), "Instrument not found.");
  ASSERT_EQ(QApplication::focusWidget(), QtButton(f.Button3));
  close(holder);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(RunUntil([&] { return Shown(f.Button2); }, 30000));
  EXPECT_EQ(QApplication::focusWidget(), QtButton(f.Button2)) << "Enter now saves, and does not end the program";
}

TEST_F(Connect, AClickDuringAScanNeverOpensASecondPortAndIsDroppedOnceConnectIsHidden) {
  TForm1& f = Start();
  auto& instrument = ports.Add(3, WithCount(8));
  bool clicked_during = false;
  Later person(100, [&] {
    QtButton(f.Button1)->click();  // arrives inside the scan's event pumps
    clicked_during = true;
  });
  QtButton(f.Button1)->click();
  EXPECT_TRUE(clicked_during);
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}))
      << "the held-back click on the now hidden Connect button ran";
}

TEST_F(Connect, WindowLayoutTextsAndTabOrderAsDesigned) {
  ports.Add(3, WithCount(25));
  TForm1& f = Start();
  f.Show();
  QWidget* w = vcl::QtWindow(&f);
  EXPECT_EQ(w->windowTitle(), "Duriraz Pro Q7/M Mux-test reader.  V1.0");
  EXPECT_EQ(w->size(), QSize(555, 153));
  // The layout is in the form file's pixels at any scale; the screen's own
  // scale (QT_SCALE_FACTOR: the HiDpi run sets 2) multiplies what is drawn.
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  const qreal scale = factor != nullptr ? std::atof(factor) : 1.0;
  EXPECT_EQ(w->devicePixelRatioF(), scale);
  EXPECT_EQ(w->grab().size(), QSize(555, 153) * scale) << "the window is drawn in the screen's pixels";
  // Every control where the form file puts it; labels fit their own size.
  vcl::FormObject layout = vcl::ParseFormFile(kUnit1Form);
  int placed = 0;
  for (const vcl::FormObject& object : layout.children) {
    TControl* control = nullptr;
    for (TControl* c : std::initializer_list<TControl*>{f.Label1, f.Label2, f.Label3, f.Button1, f.Button2, f.Button3,
                                                        f.Button4, f.StatusBar1})
      if (c->Name == object.name) control = c;
    if (control == nullptr) continue;
    ++placed;
    auto value = [&](const char* name) { return static_cast<int>(object.Find(name)->value.integer); };
    EXPECT_EQ(vcl::QtWidget(control)->pos(), QPoint(value("Left"), value("Top"))) << object.name;
    if (object.class_name != "TLabel") {
      EXPECT_EQ(vcl::QtWidget(control)->size(), QSize(value("Width"), value("Height"))) << object.name;
    }
  }
  EXPECT_EQ(placed, 8) << "every label, button and the status bar is in the form file";
  // The layout is measured with Liberation Sans; without it every text is
  // drawn in another font, and the fit below says nothing about the design.
  QFontInfo used(QtButton(f.Button2)->font());
  ASSERT_EQ(used.family(), "Liberation Sans")
      << "the font Liberation Sans is missing (Debian package fonts-liberation); texts are drawn in "
      << used.family().toStdString();
  // Every text fits its control.
  for (TButton* b : {f.Button1, f.Button2, f.Button3, f.Button4}) {
    QPushButton* button = QtButton(b);
    QFontMetrics metrics(button->font());
    EXPECT_LE(metrics.horizontalAdvance(button->text()) + 8, button->width()) << button->text().toStdString();
    EXPECT_EQ(button->font().pixelSize(), 10);
  }
  EXPECT_EQ(vcl::QtWidget(f.Label2)->font().pixelSize(), 16);
  EXPECT_LE(int(f.Label2->Left) + int(f.Label2->Width), 320) << "Label2 runs into Label1";
  // The texts as they stand, each with its access key (Alt and the letter,
  // underlined as the platform shows it).
  struct Key {
    TButton* button;
    const char* text;
    Qt::Key key;
  } keys[] = {{f.Button1, "Connect instrument", Qt::Key_C},
              {f.Button4, "Clear instrument memory", Qt::Key_L},
              {f.Button2, "Save to file", Qt::Key_S},
              {f.Button3, "Exit", Qt::Key_X}};
  for (const Key& k : keys) {
    QPushButton* button = QtButton(k.button);
    EXPECT_EQ(button->text().remove('&'), k.text);
    EXPECT_EQ(button->accessibleName().isEmpty() ? button->text().remove('&') : button->accessibleName(), k.text);
    EXPECT_EQ(button->shortcut(), QKeySequence(Qt::ALT | k.key)) << k.text;
  }

  QApplication::setActiveWindow(w);
  EXPECT_EQ(QApplication::focusWidget(), QtButton(f.Button2)) << "Save has the focus when shown";
  std::vector<QWidget*> chain;
  QWidget* at = QtButton(f.Button2);
  for (int i = 0; i < 50 && chain.size() < 4; ++i, at = at->nextInFocusChain())
    if (qobject_cast<QPushButton*>(at)) chain.push_back(at);
  std::vector<QWidget*> expected{QtButton(f.Button2), QtButton(f.Button3), QtButton(f.Button1), QtButton(f.Button4)};
  EXPECT_EQ(chain, expected);
}

TEST_F(Connect, WithNothingFoundExitHasTheFocusAndEnterEndsTheProgramWithStatus0) {
  EXPECT_EXIT(
      {
        TForm1& f = Start();
        f.Show();
        QApplication::setActiveWindow(vcl::QtWindow(&f));
        if (QApplication::focusWidget() != QtButton(f.Button3)) std::exit(3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        std::exit(Application->Terminated() ? Ended() : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Alt+X is Exit, from wherever the focus is.
TEST_F(Connect, AltXEndsTheProgramWithStatus0) {
  EXPECT_EXIT(
      {
        TForm1& f = Start();
        f.Show();
        QApplication::setActiveWindow(vcl::QtWindow(&f));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::AltModifier);
        // An access key presses the button as a click does: down, and up
        // a moment later.
        QTest::qWait(400);
        std::exit(Application->Terminated() ? Ended() : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Connect, ExitClosesThePortAndEndsWithStatus0) {
  EXPECT_EXIT(
      {
        ports.Add(3, WithCount(2));
        // Checked as the process ends: Exit must have closed the port itself.
        // The simulated instrument runs in this process and keeps its own
        // descriptor on the port: only the one the reader added counts.
        static std::string port;
        static std::size_t instruments_own;
        port = std::filesystem::canonical(ports.PathOf(3)).string();
        instruments_own = OpenOn(port).size();
        TForm1& f = Start();
        ASSERT_TRUE(f.Link.PortOpen());
        ASSERT_EQ(OpenOn(port).size(), instruments_own + 1);
        QtButton(f.Button3)->click();
        if (OpenOn(port).size() != instruments_own) _exit(5);
        std::exit(Ended());
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Connect, ClosingTheWindowEndsTheEntryWithStatus0) {
  EXPECT_EXIT(
      {
        ports.Add(3, WithCount(2));
        // Closed by its close box once the message loop has shown it.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
          if (Form1 && vcl::QtWindow(Form1)->isVisible()) Form1->Close();
        });
        closer.start(100);
        std::exit(RunEntry());
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

// The port chosen on the command line, given back as the case ends.
class ChosenPort {
 public:
  explicit ChosenPort(const std::string& port) {
    std::string error;
    EXPECT_TRUE(serial::PortNumbers::Choose(port, &error)) << port << ": " << error;
  }
  ~ChosenPort() {
    std::string error;
    serial::PortNumbers::Choose("", &error);
  }
  ChosenPort(const ChosenPort&) = delete;
  ChosenPort& operator=(const ChosenPort&) = delete;
};

}  // namespace

// --port: the chosen port is named in every text as the user gave it (COMn,
// or the number --list-ports gives its device, or its path when it has
// none: never "COM1"), it is tried whatever its number (128 too), and when
// the instrument is not there the status line says what was.
TEST(ChosenPorts, EveryTextNamesThePortAsTheUserKnowsIt) {
  SimulatedPorts ports;
  ports.Silent(9);
  ports.Add(128, WithCount(4));
  ports.Add(3, WithCount(5));
  TempDir elsewhere;
  // Devices that are none of the numbered ports: reached by their own path,
  // or by a link such as /dev/serial/by-id/... makes.
  sim::PtyDevice unnumbered(SimulatedPorts::Fast());
  sim::PtyDevice behind_a_link(SimulatedPorts::Fast());
  const std::string link = elsewhere / "usb-adapter";
  ASSERT_EQ(symlink(behind_a_link.Path().c_str(), link.c_str()), 0);
  sim::PtyDevice held(SimulatedPorts::Fast());
  const std::string held_link = elsewhere / "held-adapter";
  ASSERT_EQ(symlink(held.Path().c_str(), held_link.c_str()), 0);
  serial::SerialPort holder;  // another program has it
  ASSERT_EQ(holder.Open(held.Path(), kInstrumentLine), serial::OpenResult::kOpened);
  const std::string gone = elsewhere / "ttyUSB7";

  struct Case {
    std::string port;
    std::vector<std::string> statuses;  // every status text, in order
    std::string label3, port_in_use;
  } cases[] = {
      {"COM12", {"Testing COM12", "", "Nothing is connected to COM12."}, "Instrument not found.", ""},
      {"COM9", {"Testing COM9", "", "No instrument answered on COM9."}, "Instrument not found.", ""},
      {"com128",
       {"Testing COM128", "", "Found Instrument on COM128"},
       "Instrument found.",
       "The instrument is on COM128 (" + ports.At(128).Path() + ")."},
      {ports.At(3).Path(),
       {"Testing COM3", "", "Found Instrument on COM3"},
       "Instrument found.",
       "The instrument is on COM3 (" + ports.At(3).Path() + ")."},
      {unnumbered.Path(),
       {"Testing " + unnumbered.Path(), "", "Found Instrument on " + unnumbered.Path()},
       "Instrument found.",
       "The instrument is on " + unnumbered.Path() + "."},
      {link,
       {"Testing " + link, "", "Found Instrument on " + link},
       "Instrument found.",
       "The instrument is on " + link + " (" + behind_a_link.Path() + ")."},
      {held_link,
       {"Testing " + held_link, "", held_link + " is in use by another program."},
       "Instrument not found.",
       ""},
      {gone, {"Testing " + gone, "", "Nothing is connected to " + gone + "."}, "Instrument not found.", ""},
  };
  for (const Case& c : cases) {
    ChosenPort chosen(c.port);
    SerialLink link_to_it;
    RecordingWindow window(link_to_it);
    window.RunConnect();
    EXPECT_EQ(window.statuses, c.statuses) << c.port;
    EXPECT_EQ(window.label3, c.label3) << c.port;
    EXPECT_EQ(window.port_in_use, c.port_in_use) << c.port;
    EXPECT_TRUE(window.boxes.empty()) << c.port;
  }
  EXPECT_EQ(ports.At(9).Commands(), std::vector<std::string>{"\r"}) << "the chosen silent port was probed once";
  EXPECT_TRUE(held.Log().empty()) << "a held port is sent nothing";
}

// At start-up the note stays, as the busy ports' does: the user has to see
// which port held nothing.
TEST_F(Connect, AChosenPortWithNothingOnItIsNamedOnceTheWindowIsUp) {
  ChosenPort chosen("COM9");
  ports.Add(3, WithCount(25));  // elsewhere: not looked at
  TForm1& f = Start();
  ExpectState(f, kNotFound, "COM9");
  EXPECT_EQ(Status(f), "Nothing is connected to COM9.");
  EXPECT_TRUE(ports.At(3).Log().empty());
}
