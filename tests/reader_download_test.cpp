// "Save to file" over simulated instruments: every byte, in order, or a
// clear word that it was not.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/dialogs.h"
#include "tests/support/reader.h"

using namespace testing_support;

namespace {

sim::InstrumentOptions Streaming(std::string stream) {
  sim::InstrumentOptions options;
  options.stream = std::move(stream);
  options.stream_given = true;
  return options;
}

class Download : public ::testing::Test, public ReaderFixture {
 protected:
  void TearDown() override { std::filesystem::current_path(start_dir_); }

  // Connects to an instrument on COM3 and saves to `name`.
  void Save(sim::DeviceOptions options, const std::string& name) {
    device_ = &ports.Add(3, std::move(options));
    TForm1& f = Start();
    ASSERT_TRUE(Shown(f.Button2));
    AnswerSaveDialog(name, &dialog);
    QtButton(f.Button2)->click();
  }
  void Save(sim::InstrumentOptions options, const std::string& name) {
    sim::DeviceOptions device = SimulatedPorts::Fast();
    device.instrument = std::move(options);
    Save(device, name);
  }
  std::vector<std::string> Commands() const { return device_->Commands(); }

  BoxAnswerer boxes;
  TempDir out;
  DialogSeen dialog;
  sim::PtyDevice* device_ = nullptr;
  std::filesystem::path start_dir_ = std::filesystem::current_path();
};

const std::vector<std::string> kConnected{"\r", "I", "MN"};
const std::vector<std::string> kDownloaded{"\r", "I", "MN", "ML"};

}  // namespace

TEST_F(Download, SavesEveryByteOfALongStreamInOrderUntranslated) {
  // Several TransferBuffers of every byte value, CR, LF and NUL among them,
  // in two bursts with a gap well under the idle limit.
  sim::InstrumentOptions options = Streaming(sim::BinaryOfSize(65536));
  options.pause_at = 30000;
  options.pause_ms = 300;
  Save(options, out / "measurements.csv");
  EXPECT_TRUE(FileBytes(out / "measurements.csv") == options.stream);
  EXPECT_EQ(Status(*form), "Done.");
  EXPECT_TRUE(form->Timer1->Enabled);
  EXPECT_TRUE(form->Timer3->Enabled);
  EXPECT_EQ(Commands(), kDownloaded);
  EXPECT_TRUE(boxes.seen().empty());
  EXPECT_EQ(dialog.title, "Save measurements.");
  EXPECT_EQ(dialog.file_name, "*.csv");
  EXPECT_EQ(dialog.filters, QStringList{"Comma separated file (*.csv)"});
  EXPECT_TRUE(RunUntil([&] { return Status(*form).empty(); }, 5000));
}

TEST_F(Download, TheNextDialogStartsInTheFolderChosenLast) {
  std::filesystem::create_directory(out / "chosen");
  Save(Streaming("a,b\r\n"), out / "chosen/first.csv");
  DialogSeen second;
  AnswerSaveDialog("", &second);
  QtButton(form->Button2)->click();
  EXPECT_EQ(second.directory.toStdString(), std::filesystem::canonical(out / "chosen").string());
}

TEST_F(Download, APauseLongerThanTheIdleLimitEndsTheFileThereAndTheRestReachesTheReceiveBuffer) {
  sim::InstrumentOptions options = Streaming(sim::CsvOfSize(30000));
  options.pause_at = 10000;
  options.pause_ms = 2500;
  Save(options, out / "cut.csv");
  EXPECT_TRUE(FileBytes(out / "cut.csv") == options.stream.substr(0, 10000));
  EXPECT_EQ(Status(*form), "Done.");
  // The download leaves ComBuf alone: the rest goes after the count reply.
  const std::uint32_t count_reply = 5;
  ASSERT_TRUE(RunUntil([&] { return form->ComBufPointer >= count_reply + 20000; }, 5000));
  EXPECT_TRUE(std::string(form->ComBuf + count_reply, 20000) == options.stream.substr(10000));
}

TEST_F(Download, CancelSendsNothingAndLeavesTheReceivePollRunning) {
  Save(Streaming("x"), "");
  EXPECT_TRUE(dialog.shown);
  EXPECT_EQ(Commands(), kConnected);
  EXPECT_TRUE(form->Timer1->Enabled);
  EXPECT_EQ(Status(*form), "");
}

TEST_F(Download, AFileThatCannotBeCreatedSendsNothing) {
  // A link to itself: the dialog takes it as an existing file, fopen cannot.
  ASSERT_EQ(symlink((out / "loop.csv").c_str(), (out / "loop.csv").c_str()), 0);
  Save(Streaming("x"), out / "loop.csv");
  EXPECT_EQ(Status(*form), "Error opening file.");
  EXPECT_EQ(Commands(), kConnected);
  EXPECT_TRUE(form->Timer1->Enabled);
  EXPECT_TRUE(form->Timer3->Enabled);
}

TEST_F(Download, AFullDiskIsReportedOnceAndNeverAsDone) {
  Save(Streaming(sim::CsvOfSize(200000)), "/dev/full");
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Failed to write file."});
  EXPECT_EQ(boxes.seen()[0].caption, "ERROR");
  EXPECT_NE(Status(*form), "Done.");
  // The line was drained: none of the stream is left for the receive poll.
  RunFor(300);
  EXPECT_EQ(form->ComBufPointer, 5u) << "still just the count reply";
}

TEST_F(Download, AnUnplugMidStreamKeepsWhatArrivedAndSaysTheDownloadWasCut) {
  sim::InstrumentOptions options = Streaming(sim::CsvOfSize(80000));
  options.unplug_after = 30000;
  Save(options, out / "partial.csv");
  EXPECT_TRUE(FileBytes(out / "partial.csv") == options.stream.substr(0, 30000));
  EXPECT_EQ(Status(*form), "Download interrupted.");
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_NE(boxes.seen()[0].text.find("disconnected during the download"), std::string::npos);
  EXPECT_EQ(form->ComHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Text(form->Label3), "Instrument not found.");
  EXPECT_TRUE(Shown(form->Button1));
  EXPECT_FALSE(Shown(form->Button2));
}

TEST_F(Download, TensOfMegabytesArriveWhole) {
  sim::InstrumentOptions options = Streaming(sim::BinaryOfSize(20 * 1024 * 1024));
  Save(options, out / "big.bin");
  std::string saved = FileBytes(out / "big.bin");
  EXPECT_EQ(saved.size(), options.stream.size());
  EXPECT_TRUE(saved == options.stream);
  EXPECT_EQ(Status(*form), "Done.");
}

TEST_F(Download, AtTheLineRateTheWindowShowsProgressAndHoldsClicksUntilTheEnd) {
  sim::DeviceOptions paced;  // 1745 bytes/s: about two seconds
  paced.instrument = Streaming(sim::CsvOfSize(3500));
  std::string progress;
  bool clicked = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!form) return;
    std::string status = Status(*form);
    if (status.rfind("Receiving... ", 0) == 0 && status != "Receiving... 0 bytes") progress = status;
    if (!progress.empty() && !clicked) {
      clicked = true;  // a user's click on Clear while the download runs
      QTest::mouseClick(QtButton(form->Button4), Qt::LeftButton);
    }
  });
  sampler.start(100);
  Save(paced, out / "paced.csv");
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(FileBytes(out / "paced.csv").size(), 3500u);
  // The held-back click ran after the download: its confirmation came last.
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_TRUE(boxes.seen()[0].yes_no);
  EXPECT_EQ(Commands(), kDownloaded) << "answered No: nothing erased";
}
