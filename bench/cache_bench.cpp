// Opening a large log from its index cache against opening it by a scan, both
// through open_log on the same 2000-message log in the same run. The cache
// path includes every check of the cached entries against the log (a read of
// each entry's line start, and the rest of the last message): those the list
// shows first in open_log, the others in confirm_index, which the list runs
// with its first screen up; both are timed, and the screen's part alone too.
//
// At the end the times are compared; the exit code is 1 when the list from
// the cache takes more than half the time of the scan to come up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/view_cycle.h"
#include "bench_support.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/index_cache.h"
#include "log/scan_log.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 0.5;
constexpr char kLogName[] = "bench.log";
constexpr char kCacheName[] = "bench.IDX";

// The log in a scratch directory that is current while the benchmarks run, as
// the log's directory is when a log is opened.
class BenchDir {
 public:
  BenchDir() : old_(std::filesystem::current_path()), log_(kMessages, kLogName) {
    std::filesystem::current_path(log_.dir());
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  size_t size() const { return log_.size(); }

 private:
  std::filesystem::path old_;
  ScratchLog log_;
};

BenchDir& bench_dir() {
  static BenchDir dir;
  return dir;
}

// A LogView on the in-memory console, ready for open_log on the bench log.
struct Opener {
  platform::MemoryConsole console{23};
  std::unique_ptr<LogView> view = std::make_unique<LogView>();
  bool ready = false;
  Opener() {
    platform::set_console(&console);
    ready = allocate_index_arrays(*view);
    view->lines_per_page = 21;
    std::snprintf(view->file_spec, sizeof view->file_spec, "%s", kLogName);
  }
  ~Opener() {
    text_close(view->log);
    release_buffers(*view);
    platform::set_console(nullptr);
  }
};

void BM_OpenByScan(benchmark::State& state) {
  bench_dir();
  std::filesystem::remove(kCacheName);
  Opener o;
  if (!o.ready) {
    state.SkipWithError("out of memory");
    return;
  }
  for (auto _ : state) {
    if (!open_view(*o.view)) {
      state.SkipWithError("open_log failed");
      break;
    }
  }
  if (o.view->last_index != kMessages - 1) state.SkipWithError("the scan did not find every message");
  if (o.console.polls() == 0) state.SkipWithError("the log was not scanned");
  state.counters["entries"] = o.view->last_index + 1;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_dir().size()));
}

// From the cache, to the first key (every entry checked) or, with
// to_the_first_key false, to the first screen (the entries it shows checked).
void open_from_cache(benchmark::State& state, bool to_the_first_key) {
  bench_dir();
  Opener o;
  if (!o.ready) {
    state.SkipWithError("out of memory");
    return;
  }
  o.view->settings.save = 1;
  if (!open_view(*o.view) || !std::filesystem::exists(kCacheName)) {
    state.SkipWithError("the cache was not written");
    return;
  }
  o.view->settings.save = 0;
  int polls = o.console.polls();
  for (auto _ : state) {
    if (!open_view(*o.view)) {
      state.SkipWithError("open_log failed");
      break;
    }
    if (to_the_first_key && confirm_index(*o.view) != IndexCheck::stands) {
      state.SkipWithError("confirm_index did not keep the index");
      break;
    }
  }
  if (o.console.polls() != polls) state.SkipWithError("the cache was not used: the log was scanned");
  if (o.view->last_index != kMessages - 1) state.SkipWithError("the cache did not hold every message");
  state.counters["entries"] = o.view->last_index + 1;
}

void BM_OpenFromCache(benchmark::State& state) { open_from_cache(state, true); }
void BM_OpenFromCacheToTheList(benchmark::State& state) { open_from_cache(state, false); }

BENCHMARK(BM_OpenByScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFromCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFromCacheToTheList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %zu bytes\n", kMessages, bench_dir().size());
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double scan = reporter.best("BM_OpenByScan");
  double cache = reporter.best("BM_OpenFromCache");
  double list = reporter.best("BM_OpenFromCacheToTheList");
  if (scan < 0 || cache < 0 || list < 0) return 0;  // filtered out
  double ratio = list / scan;
  std::printf("open by scan %.2f ms, from the cache %.2f ms to the list, %.2f ms to the first key: list / scan = %.3f (at most %.1f)\n",
              scan, list, cache, ratio, kLimit);
  return ratio <= kLimit ? 0 : 1;
}
