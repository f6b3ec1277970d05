// The reader's CPU against cat's on the same kind of line, in the same
// run: at 115200 baud, 1 Mbit/s and 3 Mbit/s, in blocks of 512, 1024 and
// 4096 bytes (the sizes adapters hand over), every byte arriving. Both
// download the same paced stream at once, pinned to one core, sampled over
// the same seconds. Linux only: under Wine the floor would be a Win32
// program, not cat.
#include <filesystem>
#include <thread>

#include "outside/cat.h"
#include "outside/devices.h"
#include "outside/feeder.h"
#include "outside/figures.h"
#include "outside/measure.h"
#include "outside/report.h"
#include "outside/window.h"
#include "tests/support/temp_dir.h"

namespace bench {
namespace {

constexpr int kSamples = 5;
constexpr auto kSample = std::chrono::seconds(2);
constexpr double kGoal = 1.5;

std::string FigureName(double baud, std::size_t block) {
  std::string rate = baud < 1e6 ? Format("%.0f baud", baud) : Format("%.0f Mbit/s", baud / 1e6);
  return "CPU downloading at " + rate + Format(", %.0f-byte blocks / cat's", static_cast<double>(block));
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// One rate and block size: both downloads, sampled side by side.
void OneCell(Reader& reader, FedInstrument& device, FedInstrument& cat_line, const std::string& dir, double baud,
             std::size_t block) {
  std::string figure = FigureName(baud, block);
  Pace pace{LineBytesPerSecond(baud), block};
  auto bytes = static_cast<std::uint64_t>(pace.bytes_per_second * (1.5 + kSamples * 2 + 0.5));
  device.SetStream(bytes, pace);
  cat_line.SetStream(bytes, pace);
  std::string download = dir + "/download.bin", copy = dir + "/cat.bin";
  std::size_t streams = device.StreamsDone(), cat_streams = cat_line.StreamsDone();
  std::size_t mls = device.Count("ML");
  CloseWatch closed(dir);
  std::string error = reader.Save(download, [&] { return device.Answered("MN"); });
  if (!error.empty()) return Failed(figure, error);
  if (!WaitUntil([&] { return device.Count("ML") > mls; }, std::chrono::seconds(20)))
    return Failed(figure, "no \"ML\" within 20 s of the save");
  Cat cat(cat_line.Path(), copy);
  if (!cat.ok() || !cat.SendMl()) return Failed(figure, "cat did not start");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  SideBySide taken = SampleSideBySide({reader.pid(), cat.pid()}, kSamples, kSample);
  bool sent = WaitUntil([&] { return device.StreamsDone() > streams && cat_line.StreamsDone() > cat_streams; },
                        std::chrono::seconds(30), std::chrono::milliseconds(10));
  Clock::time_point at;
  bool done = closed.Wait(std::chrono::seconds(30), &at);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // cat has read the last block
  std::uintmax_t got = SizeOf(download), copied = SizeOf(copy);
  std::filesystem::remove(download);
  std::filesystem::remove(copy);
  if (!taken.all_ran) return Failed(figure, "the reader or cat ended while sampled");
  if (!sent) return Failed(figure, "the streams were not sent within 30 s of their time");
  if (!done) return Failed(figure, "the reader did not close its file within 30 s of the stream's end");
  if (got != bytes || copied != bytes)
    return Failed(figure, Format("bytes lost: the reader has %.0f, cat %.0f of %.0f", static_cast<double>(got),
                                 static_cast<double>(copied), static_cast<double>(bytes)));
  Spread ratio = SpreadOf(taken.Ratios(0, 1));
  Goal(figure, "ratio " + Ranged(ratio, "%.2f") + "; the reader " + Describe(taken.of[0]),
       "cat on the same stream: " + Describe(taken.of[1]) + "; every byte arrived in both", Format("<= %.1f", kGoal),
       ratio.median <= kGoal);
}

}  // namespace

void CpuAgainstCat() {
  if (Wine()) return;
  testing_support::TempDir ports, out;
  FedInstrument device, cat_line;
  device.LinkAs(ports / "com3");
  Reader reader(ports.path());
  if (!reader.ok()) return Failed("CPU downloading against cat's", "no reader window within a minute");
  for (double baud : {115200.0, 1e6, 3e6})
    for (std::size_t block : {std::size_t{512}, std::size_t{1024}, std::size_t{4096}})
      OneCell(reader, device, cat_line, out.path(), baud, block);
}

}  // namespace bench
