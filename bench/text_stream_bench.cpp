// Reading a large log in line pieces against the plainest pass over the same
// file (read() in 64 KiB blocks, every block counted whole): text_read is the
// inner loop of the scan, so its cost over the plain pass is what the scan
// can spend at most on everything else.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "platform/text_stream.h"

namespace {

ScratchLog& bench_log() {
  static ScratchLog log;
  return log;
}

// Pieces of at most max bytes, with the position taken before each, as the
// scan (81) and the other readers (80) do.
void BM_TextRead(benchmark::State& state) {
  auto stream = std::make_unique<TextStream>();
  const int max = static_cast<int>(state.range(0));
  char piece[128];
  long pieces = 0;
  for (auto _ : state) {
    if (!text_open(*stream, bench_log().path().c_str())) {
      state.SkipWithError("cannot open the log");
      break;
    }
    pieces = 0;
    int64_t last = 0;
    for (;;) {
      last = text_tell(*stream);
      if (text_read(*stream, piece, max) == 0) break;
      ++pieces;
    }
    text_close(*stream);
    benchmark::DoNotOptimize(last);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench_log().size()));
}

void BM_CountLines(benchmark::State& state) {
  long lines = 0;
  for (auto _ : state) {
    lines = count_lines_whole(bench_log().path());
    if (lines < 0) {
      state.SkipWithError("cannot open the log");
      break;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench_log().size()));
}

}  // namespace

BENCHMARK(BM_TextRead)->Arg(81)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
