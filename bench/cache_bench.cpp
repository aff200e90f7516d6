// Opening a large log from its index cache against opening it by a scan, both
// through open_log on the same 2000-message log in the same run. The cache
// path includes every check of the cached entries against the log (a seek and
// a read per entry, and the rest of the last message).
//
// At the end the two times are compared; the exit code is 1 when opening from
// the cache takes more than half the time of the scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/index_cache.h"
#include "log/open_log.h"
#include "platform/memory_console.h"
#include "settings/settings.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 0.5;
constexpr char kLogName[] = "bench.log";
constexpr char kCacheName[] = "bench.IDX";

// The log in a scratch directory that is current while the benchmarks run, as
// the log's directory is when a log is opened.
class BenchDir {
 public:
  BenchDir() : old_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldis-bench-XXXXXX").string();
    dir_ = pattern;
    if (mkdtemp(dir_.data()) == nullptr) std::abort();
    std::filesystem::current_path(dir_);
    write_bench_log(kLogName, kMessages);
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  size_t size() const { return static_cast<size_t>(std::filesystem::file_size(dir_ + "/" + kLogName)); }

 private:
  std::filesystem::path old_;
  std::string dir_;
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
    settings = Settings{};
    lines_per_page = 21;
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
    if (open_log(*o.view) != 0) {
      state.SkipWithError("open_log failed");
      break;
    }
  }
  if (o.view->last_index != kMessages - 1) state.SkipWithError("the scan did not find every message");
  if (o.console.polls() == 0) state.SkipWithError("the log was not scanned");
  state.counters["entries"] = o.view->last_index + 1;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_dir().size()));
}

void BM_OpenFromCache(benchmark::State& state) {
  bench_dir();
  Opener o;
  if (!o.ready) {
    state.SkipWithError("out of memory");
    return;
  }
  settings.save = 1;
  if (open_log(*o.view) != 0 || !std::filesystem::exists(kCacheName)) {
    state.SkipWithError("the cache was not written");
    return;
  }
  settings.save = 0;
  int polls = o.console.polls();
  for (auto _ : state) {
    if (open_log(*o.view) != 0) {
      state.SkipWithError("open_log failed");
      break;
    }
  }
  if (o.console.polls() != polls) state.SkipWithError("the cache was not used: the log was scanned");
  if (o.view->last_index != kMessages - 1) state.SkipWithError("the cache did not hold every message");
  state.counters["entries"] = o.view->last_index + 1;
}

BENCHMARK(BM_OpenByScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFromCache)->Unit(benchmark::kMillisecond);

// Keeps the best time per iteration of each benchmark while the console
// reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                  benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [it, fresh] = best_.emplace(run.run_name.function_name, ms);
      if (!fresh && ms < it->second) it->second = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& best() const { return best_; }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %zu bytes\n", kMessages, bench_dir().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto scan = reporter.best().find("BM_OpenByScan");
  auto cache = reporter.best().find("BM_OpenFromCache");
  if (scan == reporter.best().end() || cache == reporter.best().end()) return 0;  // filtered out
  double ratio = cache->second / scan->second;
  std::printf("open by scan %.2f ms, open from cache %.2f ms: cache / scan = %.3f (at most %.1f)\n", scan->second,
              cache->second, ratio, kLimit);
  return ratio <= kLimit ? 0 : 1;
}
