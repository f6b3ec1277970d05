// In-process costs of the receive path, with Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstring>

#include "comm/serial_link.h"
#include "comm/testing/serial_link_testing.h"
#include "instrument/connect.h"
#include "tests/support/pty.h"

// A poll that finds nothing waiting: what every 50 ms tick costs while idle.
static void BM_IdlePoll(benchmark::State& state) {
  testing_support::Pty pty;
  SerialLink link;
  link.OpenComPort(pty.slave().c_str());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark's own loop
    benchmark::DoNotOptimize(link.ReceivePoll());
  }
}
BENCHMARK(BM_IdlePoll);

// Appending one tty's worth of bytes to the receive buffer.
static void BM_AppendToComBuf(benchmark::State& state) {
  SerialLink link;
  char block[4095];
  std::memset(block, 'x', sizeof block);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark's own loop
    link.ResetReply(ReplyReset::kPositionOnly);
    SerialLinkTesting::AppendToComBuf(link, block, sizeof block);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof block));
}
BENCHMARK(BM_AppendToComBuf);

static void BM_ParseMemoryCount(benchmark::State& state) {
  std::int32_t count = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark's own loop
    benchmark::DoNotOptimize(ParseMemoryCount(" 2500\r\n>", &count));
  }
}
BENCHMARK(BM_ParseMemoryCount);

BENCHMARK_MAIN();
