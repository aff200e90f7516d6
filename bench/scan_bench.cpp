// The scan of a large log against the plainest possible pass over the same
// file: read() in 64 KiB blocks and memchr for the line feeds. The scan keeps
// DOS text semantics (pieces of at most 81 bytes, carriage returns dropped,
// Ctrl-Z), tests every piece for a header line and polls the keyboard once per
// piece; it should cost at most twice the plain line count.
//
// At the end the two times are compared; the exit code is 1 when the scan
// takes more than twice as long.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/open_log.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 2.0;

ScratchLog& bench_log() {
  static ScratchLog log(kMessages);
  return log;
}

void BM_Scan(benchmark::State& state) {
  const std::string& path = bench_log().path();
  platform::MemoryConsole console(23);
  platform::set_console(&console);
  auto view = std::make_unique<LogView>();
  if (!allocate_index_arrays(*view)) {
    state.SkipWithError("out of memory");
    return;
  }
  int entries = 0;
  for (auto _ : state) {
    if (!text_open(view->log, path.c_str())) {
      state.SkipWithError("cannot open the log");
      break;
    }
    entries = scan_log(*view);
    text_close(view->log);
    benchmark::DoNotOptimize(entries);
  }
  if (entries != kMessages) state.SkipWithError("the scan did not find every message");
  state.counters["entries"] = entries;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
  release_buffers(*view);
  platform::set_console(nullptr);
}

void BM_CountLines(benchmark::State& state) {
  long lines = 0;
  for (auto _ : state) {
    lines = count_lines_memchr(bench_log().path());
    if (lines < 0) {
      state.SkipWithError("cannot open the log");
      break;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %zu bytes\n", kMessages, bench_log().size());
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double scan = reporter.best("BM_Scan");
  double count = reporter.best("BM_CountLines");
  if (scan < 0 || count < 0) return 0;  // filtered out
  double ratio = scan / count;
  std::printf("scan %.2f ms, line count %.2f ms: scan / line count = %.2f (at most %.1f)\n", scan, count, ratio,
              kLimit);
  return ratio <= kLimit ? 0 : 1;
}
