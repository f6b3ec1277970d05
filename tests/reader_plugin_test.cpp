// Plugged in while the window runs: a port that appears is probed alone,
// with no click, while the window says no instrument is found and nothing
// else goes on; every other port, and every other moment, is left alone.
// Real ptys appear as links in a real port folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "instrument/user_texts.h"
#include "serial/port_numbers.h"
#include "tests/support/reader.h"
#include "tests/support/unprivileged.h"
#include "vcl/message_box.h"

using namespace testing_support;

namespace {

const std::vector<std::string> kProbedAndConnected{"\r", "I", "MN"};

class Plugin : public ::testing::Test, public ReaderFixture {
 protected:
  ~Plugin() override {
    std::string ignored;
    serial::PortNumbers::Choose("", &ignored);
  }
  bool Connected(TForm1& f) { return Text(f.Label3) == texts::kInstrumentFound; }
  // Long enough for a port that appeared to have been probed, had it been.
  static void GiveItTime() { RunFor(1500); }
};

sim::InstrumentOptions WithCount(int count) {
  sim::InstrumentOptions options;
  options.memory_count = count;
  return options;
}

}  // namespace

TEST_F(Plugin, AnInstrumentPluggedInAfterStartUpIsFoundWithNoClick) {
  auto& before = ports.Silent(1);
  TForm1& f = Start();
  f.Show();
  QApplication::setActiveWindow(vcl::QtWindow(&f));
  ASSERT_EQ(Text(f.Label3), texts::kInstrumentNotFound);
  ASSERT_EQ(before.Commands(), std::vector<std::string>{"\r"});
  std::vector<std::string> statuses;
  QObject::connect(static_cast<QStatusBar*>(vcl::QtWidget(f.StatusBar1)), &QStatusBar::messageChanged,
                   [&](const QString& text) { statuses.push_back(text.toStdString()); });

  auto plugged = std::chrono::steady_clock::now();
  auto& instrument = ports.Add(5, WithCount(25));
  ASSERT_TRUE(RunUntil([&] { return Connected(f); }, 30000)) << "never found";
  std::printf("found %.0f ms after the link appeared\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plugged).count());
  RunUntil([&] { return Shown(f.Button2); }, 30000);
  EXPECT_EQ(instrument.Commands(), kProbedAndConnected) << "probed as Connect probes a port";
  EXPECT_EQ(before.Commands(), std::vector<std::string>{"\r"}) << "a port already there gets nothing more";
  statuses.erase(std::remove(statuses.begin(), statuses.end(), ""), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"Testing COM5", "Found Instrument on COM5"}));
  EXPECT_EQ(Text(f.Label1), "25\r\n>");
  EXPECT_FALSE(Shown(f.Button1));
  EXPECT_EQ(QApplication::focusWidget(), QtButton(f.Button2)) << "found: Save has the focus, as after a click";
}

TEST_F(Plugin, APortThatAppearsIsLeftAloneWhileConnectedOrInsideAJobOrABox) {
  struct Case {
    const char* what;
    bool connected;
    // Runs while the port appears; the port is made at `at` ms from its start.
    std::function<void(TForm1&, const std::function<void()>& plug)> during;
  };
  const Case cases[] = {
      {"connected", true, [](TForm1&, const std::function<void()>& plug) { plug(); }},
      // Connect's scan is a job: the port appears behind it, on a number it
      // has passed.
      {"during a scan", false,
       [](TForm1& f, const std::function<void()>& plug) {
         Later person(300, plug);
         QtButton(f.Button1)->click();
       }},
      {"while a box waits", false,
       [](TForm1& f, const std::function<void()>& plug) {
         Later person(50, plug);
         Later answer(1500, [] {
           for (QWidget* w : QApplication::topLevelWidgets())
             if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
               box->button(QMessageBox::Ok)->click();
         });
         f.RunHandler([](TObject*) { MessageBoxA(nullptr, "Wait.", "", MB_OK); }, &f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderFixture fixture;
    if (c.connected) fixture.ports.Add(3, WithCount(25));
    fixture.ports.Silent(4);
    fixture.ports.Silent(6);
    TForm1& f = fixture.Start();
    ASSERT_EQ(Connected(f), c.connected);
    std::unique_ptr<sim::PtyDevice> late;
    c.during(f, [&] {
      late = std::make_unique<sim::PtyDevice>(SimulatedPorts::Fast());
      late->LinkAs(fixture.ports.PathOf(2));
    });
    ASSERT_NE(late, nullptr);
    GiveItTime();
    EXPECT_TRUE(late->Log().empty()) << "nothing written to the port that appeared";
    EXPECT_EQ(Connected(f), c.connected);
    // Not probed later either: its moment has passed, and Connect finds it.
    if (!c.connected) {
      QtButton(f.Button1)->click();
      EXPECT_TRUE(Connected(f)) << "Connect finds it";
    }
  }
}

TEST_F(Plugin, WithAChosenPortOnlyThatPortIsWatched) {
  std::string error;
  ASSERT_TRUE(serial::PortNumbers::Choose("COM7", &error)) << error;
  TForm1& f = Start();
  ASSERT_EQ(Text(f.Label3), texts::kInstrumentNotFound);
  auto& other = ports.Add(6, WithCount(25));
  GiveItTime();
  EXPECT_TRUE(other.Log().empty()) << "another port than the chosen one";
  EXPECT_FALSE(Connected(f));
  auto& chosen = ports.Add(7, WithCount(25));
  ASSERT_TRUE(RunUntil([&] { return Connected(f); }, 10000));
  EXPECT_EQ(chosen.Commands(), kProbedAndConnected);
  EXPECT_TRUE(other.Log().empty());
}

TEST_F(Plugin, AfterAPulledCableTheInstrumentPluggedInAgainIsFoundAgain) {
  ports.Add(3, WithCount(25));
  TForm1& f = Start();
  ASSERT_TRUE(Connected(f));
  ports.At(3).Unplug();
  ASSERT_TRUE(RunUntil([&] { return !f.Link.PortOpen(); }, 30000));
  ASSERT_EQ(Text(f.Label3), texts::kInstrumentNotFound);
  ports.Remove(3);
  auto& back = ports.Add(3, WithCount(30));
  ASSERT_TRUE(RunUntil([&] { return Connected(f); }, 10000));
  EXPECT_EQ(back.Commands(), kProbedAndConnected);
}

namespace {

// This process's own rights for a while: as nobody (root kept as the saved
// user, to take back), so that a node's mode refuses it.
class AsNobody {
 public:
  AsNobody() { ok_ = setegid(65534) == 0 && seteuid(65534) == 0; }
  ~AsNobody() { Root(); }
  bool ok() const { return ok_; }
  static void Root() {
    if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
  }
  static void Nobody() {
    if (setegid(65534) != 0 || seteuid(65534) != 0) std::abort();
  }

 private:
  bool ok_;
};

}  // namespace

// udev gives a new node its group a moment after the kernel made it: the
// first open is refused, and the port is tried again when its attributes
// change.
TEST_F(Plugin, ANodeRefusedAtFirstIsTriedAgainWhenItsAttributesChange) {
  if (!UnprivilegedOpenIsPossible()) GTEST_SKIP() << "needs root, to open as another user";
  chmod(ports.dir().path().c_str(), 0755);
  sim::PtyDevice instrument(SimulatedPorts::Fast());
  ASSERT_EQ(chmod(instrument.Path().c_str(), 0600), 0);  // root's alone, as before udev
  AsNobody nobody;
  ASSERT_TRUE(nobody.ok());
  TForm1& f = Start();
  ASSERT_EQ(Text(f.Label3), texts::kInstrumentNotFound);
  AsNobody::Root();
  instrument.LinkAs(ports.PathOf(4));
  AsNobody::Nobody();
  ASSERT_TRUE(RunUntil([&] { return Status(f).rfind(texts::kNoPermissionLead, 0) == 0; }, 30000))
      << "refused first: " << Status(f);
  EXPECT_TRUE(instrument.Log().empty());
  RunFor(200);
  AsNobody::Root();
  ASSERT_EQ(chmod(instrument.Path().c_str(), 0666), 0);  // udev's part
  AsNobody::Nobody();
  ASSERT_TRUE(RunUntil([&] { return Connected(f); }, 30000)) << Status(f);
  EXPECT_EQ(instrument.Commands(), kProbedAndConnected);
  form.reset();
}

// Windows tells the window of a port's arrival by its name: told so, the
// form probes that port as it probes one that appeared in the port folder.
TEST_F(Plugin, APortTheWindowSystemTellsOfIsProbedAsOneThatAppeared) {
  auto& instrument = ports.Add(3, WithCount(25));
  // Held through the start-up scan, then let go: no entry appears.
  int holder = testing_support::HoldAsAnotherProgram(instrument.Path());
  ASSERT_GE(holder, 0);
  TForm1& f = Start();
  ASSERT_EQ(Text(f.Label3), texts::kInstrumentNotFound);
  close(holder);
  f.PortArrived("COM3");
  EXPECT_TRUE(Connected(f));
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{"\r", "I", "MN"}));
}
