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

using sim::Streaming;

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

TEST_F(Download, TheNextDialogStartsInTheFolderChosenLast) {
  std::filesystem::create_directory(out / "chosen");
  Save(Streaming("a,b\r\n"), out / "chosen/first.csv");
  DialogSeen second;
  AnswerSaveDialog("", &second);
  QtButton(form->Button2)->click();
  EXPECT_EQ(second.directory.toStdString(), std::filesystem::canonical(out / "chosen").string());
}

TEST_F(Download, TensOfMegabytesArriveWhole) {
  sim::InstrumentOptions options = Streaming(sim::BinaryOfSize(std::size_t{20} * 1024 * 1024));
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
