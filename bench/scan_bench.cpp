// The scan of a large log against the baselines a reader can trust: a line
// count of the same file as wc -l makes it (every 64 KiB block counted whole)
// and the floor of any pass, read() alone. The scan keeps DOS text semantics
// (pieces of at most 81 bytes, carriage returns dropped, Ctrl-Z) and looks at
// the keyboard; the piece-by-piece scan it must agree with is measured too.
//
// The scan divides a large log among threads; it is measured so, and by one
// thread (BM_ScanOneThread, and a line of its own in the rounds).
//
// Besides the benchmarks, the passes run side by side in rounds on the
// 20 MB log and on a 200 MB log of 2000 long messages (VELDIS_SCAN_BIG=0 skips
// it); the median of the ratios within a round is reported. The exit code is 1
// when the scan takes more than 1.5 times the line count.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/scan_log.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 1.5;
constexpr int kRounds = 9;

ScratchLog& bench_log() {
  static ScratchLog log(kMessages);
  return log;
}

struct Scanner {
  platform::MemoryConsole console{23};
  std::unique_ptr<LogView> view = std::make_unique<LogView>();
  Scanner() {
    platform::set_console(&console);
    if (!allocate_index_arrays(*view)) std::abort();
  }
  ~Scanner() {
    release_buffers(*view);
    platform::set_console(nullptr);
  }
  int run(const std::string& path, int (*scan)(LogView&, const ScanWatch&)) {
    if (!text_open(view->log, path.c_str())) return -1;
    int n = scan(*view, ScanWatch{});
    text_close(view->log);
    return n;
  }
};

void scan_benchmark(benchmark::State& state, int (*scan)(LogView&, const ScanWatch&)) {
  Scanner s;
  int entries = 0;
  for (auto _ : state) {
    entries = s.run(bench_log().path(), scan);
    benchmark::DoNotOptimize(entries);
  }
  if (entries != kMessages) state.SkipWithError("the scan did not find every message");
  state.counters["entries"] = entries;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

void BM_Scan(benchmark::State& state) { scan_benchmark(state, scan_log); }
int scan_by_one_thread(LogView& view, const ScanWatch& watch) {
  set_scan_parts(1, 1);
  int n = scan_log(view, watch);
  set_scan_parts(0, int64_t{2} << 20);
  return n;
}
void BM_ScanOneThread(benchmark::State& state) { scan_benchmark(state, scan_by_one_thread); }
void BM_ScanByPieces(benchmark::State& state) { scan_benchmark(state, scan_log_by_pieces); }

void file_benchmark(benchmark::State& state, long (*pass)(const std::string&)) {
  long result = 0;
  for (auto _ : state) {
    result = pass(bench_log().path());
    if (result < 0) {
      state.SkipWithError("cannot open the log");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

void BM_CountLines(benchmark::State& state) { file_benchmark(state, count_lines_whole); }
void BM_ReadFloor(benchmark::State& state) { file_benchmark(state, read_floor); }

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanByPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond);

// The CPU time of the whole process (every thread) so far, in seconds.
double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Rounds of scan, line count and read floor, in turn, on one file; the
// medians of the times and of the ratios within each round. The scan in
// parts runs on several processors at once: its CPU time (all its threads)
// is given beside its wall time, against the line count's.
double paired(const char* name, const std::string& path, size_t bytes) {
  Scanner s;
  std::vector<double> scan, one, pieces, count, floor, r_count, r_floor, r_pieces, r_one, r_one_floor;
  std::vector<double> cpu_scan, cpu_count, r_cpu_count, r_cpu_floor;
  int entries = 0;
  for (int round = 0; round < kRounds; ++round) {
    double c0 = process_cpu();
    double t_scan = seconds_of([&] { entries = s.run(path, scan_log); });
    double c_scan = process_cpu() - c0;
    double t_one = seconds_of([&] { s.run(path, scan_by_one_thread); });
    double t_pieces = seconds_of([&] { s.run(path, scan_log_by_pieces); });
    c0 = process_cpu();
    double t_count = seconds_of([&] { benchmark::DoNotOptimize(count_lines_whole(path)); });
    double c_count = process_cpu() - c0;
    c0 = process_cpu();
    double t_floor = seconds_of([&] { benchmark::DoNotOptimize(read_floor(path)); });
    double c_floor = process_cpu() - c0;
    cpu_scan.push_back(c_scan);
    cpu_count.push_back(c_count);
    r_cpu_count.push_back(c_scan / c_count);
    r_cpu_floor.push_back(c_scan / c_floor);
    scan.push_back(t_scan);
    one.push_back(t_one);
    r_one.push_back(t_one / t_count);
    r_one_floor.push_back(t_one / t_floor);
    pieces.push_back(t_pieces);
    count.push_back(t_count);
    floor.push_back(t_floor);
    r_count.push_back(t_scan / t_count);
    r_floor.push_back(t_scan / t_floor);
    r_pieces.push_back(t_pieces / t_count);
  }
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%s, %zu bytes, %d entries, medians of %d rounds:\n", name, bytes, entries, kRounds);
  std::printf("  scan %.2f ms (%.0f MB/s), by pieces %.2f ms, line count %.2f ms (%.0f MB/s), read() %.2f ms (%.0f MB/s)\n",
              median(scan) * 1e3, mb / median(scan), median(pieces) * 1e3, median(count) * 1e3, mb / median(count),
              median(floor) * 1e3, mb / median(floor));
  double ratio = median(r_count);
  std::printf("  scan / line count %.2f (at most %.1f), scan / read() %.2f, by pieces / line count %.2f\n", ratio,
              kLimit, median(r_floor), median(r_pieces));
  std::printf("  by one thread %.2f ms (%.0f MB/s), one thread / line count %.2f, one thread / read() %.2f\n",
              median(one) * 1e3, mb / median(one), median(r_one), median(r_one_floor));
  std::printf("  CPU: scan %.2f ms, line count %.2f ms, scan CPU / line count CPU %.2f, scan CPU / read() CPU %.2f\n",
              median(cpu_scan) * 1e3, median(cpu_count) * 1e3, median(r_cpu_count), median(r_cpu_floor));
  return ratio > median(r_one) ? ratio : median(r_one);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %zu bytes\n", kMessages, bench_log().size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double worst = paired("the benchmark log", bench_log().path(), bench_log().size());
  const char* big = std::getenv("VELDIS_SCAN_BIG");
  if (big == nullptr || std::string(big) != "0") {
    std::string path = bench_log().dir() + "/long.log";
    write_bench_log(path, kMessages, size_t{200} << 20);
    double r = paired("2000 long messages", path, size_t{200} << 20);
    if (r > worst) worst = r;
    std::remove(path.c_str());
  }
  return worst <= kLimit ? 0 : 1;
}
