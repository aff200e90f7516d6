// Opening a large log from its index cache against opening it by a scan, both
// through open_log on the same 2000-message log in the same run. The cache
// path includes every check of the cached entries against the log (a read of
// each entry's line start, and the rest of the last message): those the list
// shows first in open_log, the others in confirm_index, which the list runs
// with its first screen up; both are timed, and the screen's part alone too.
//
// A log whose last message is long, one header line and then only "=x"
// lines (every line a candidate for a header line), is measured apart in
// rounds: the check of what follows the last cached entry reads all of it, as
// the scan does. Its size in MB is VELDIS_CACHE_TAIL (600 unless set; 0 skips
// it); the scan and the reading of the cache, with threads and by one thread,
// wall-clock and CPU time.
//
// At the end the times are compared; the exit code is 1 when the list from
// the cache takes more than half the time of the scan to come up.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The wall-clock and CPU seconds of each round of one way of opening.
struct Times {
  std::vector<double> wall;
  std::vector<double> cpu;
  template <class Pass>
  bool add(Pass&& pass) {
    const double cpu0 = cpu_seconds();
    bool ok = false;
    wall.push_back(seconds_of([&] { ok = pass(); }));
    cpu.push_back(cpu_seconds() - cpu0);
    return ok;
  }
};

// One header line and `mb` MB of "=x" lines, scanned and read from its cache
// in turn, with threads and by one thread, in rounds.
void long_tail_rounds(long mb) {
  bench_dir();
  constexpr char kTailLog[] = "tail.log";
  constexpr char kTailCache[] = "tail.IDX";
  {
    std::ofstream out(kTailLog, std::ios::binary);
    out << "=== <0001> 91/05/12 23:45, PCS00001 (name)\r\n";
    std::string block;
    for (int i = 0; i < 1 << 18; ++i) block += "=x\r\n";
    for (int64_t left = mb * 1000000; left > 0; left -= static_cast<int64_t>(block.size())) out << block;
  }
  Opener o;
  LogView& v = *o.view;
  std::snprintf(v.log_path, sizeof v.log_path, "%s", kTailLog);
  if (!o.ready || !text_open(v.log, kTailLog)) {
    std::printf("long tail: cannot open the log\n");
    return;
  }
  v.log_stamp = text_stamp(v.log);
  v.last_index = v.all_last_index = static_cast<int16_t>(scan_log(v) - 1);
  write_index_file(v);
  Times scan, scan_one, cache, cache_one;
  bool ok = v.last_index == 0;
  for (int round = 0; round < 5 && ok; ++round) {
    for (int threads : {0, 1}) {
      set_scan_parts(threads, int64_t{2} << 20);
      ok = ok && (threads == 0 ? scan : scan_one).add([&] {
        text_seek(v.log, 0);
        return scan_log(v) == 1;
      });
      ok = ok && (threads == 0 ? cache : cache_one).add([&] { return read_index_file(v) == 0; });
    }
  }
  set_scan_parts(0, int64_t{2} << 20);
  text_close(v.log);
  std::filesystem::remove(kTailLog);
  std::filesystem::remove(kTailCache);
  if (!ok) {
    std::printf("long tail: the scan or the cache did not give the one entry\n");
    return;
  }
  std::printf("long tail, one header line and %ld MB of \"=x\" lines, medians of 5 rounds (wall / CPU):\n", mb);
  std::printf("  scan %.3f s / %.3f s, by one thread %.3f s / %.3f s\n", median(scan.wall), median(scan.cpu),
              median(scan_one.wall), median(scan_one.cpu));
  std::printf("  from the cache %.3f s / %.3f s, by one thread %.3f s / %.3f s\n", median(cache.wall),
              median(cache.cpu), median(cache_one.wall), median(cache_one.cpu));
  std::printf("  from the cache / scan %.2f, by one thread %.2f\n", median(cache.wall) / median(scan.wall),
              median(cache_one.wall) / median(scan_one.wall));
}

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
  const char* tail = std::getenv("VELDIS_CACHE_TAIL");
  const long tail_mb = tail != nullptr ? std::atol(tail) : 600;
  if (tail_mb > 0) long_tail_rounds(tail_mb);
  if (scan < 0 || cache < 0 || list < 0) return 0;  // filtered out
  double ratio = list / scan;
  std::printf("open by scan %.2f ms, from the cache %.2f ms to the list, %.2f ms to the first key: list / scan = %.3f (at most %.1f)\n",
              scan, list, cache, ratio, kLimit);
  return ratio <= kLimit ? 0 : 1;
}
