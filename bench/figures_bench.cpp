// What the README's figures need beyond the other benchmarks: the author
// filter over the whole 2000-entry list of the generated log, next to the
// plainest read of the same bytes (one pread() of each entry's first 80 bytes,
// the part of the header line the filter compares).
//
//   figures_bench [benchmark flags]         runs the benchmarks
//   figures_bench --write-log PATH [BYTES]  writes the generated 2000-message log
//                                           (20 MiB unless BYTES is given), for
//                                           sessions of the real program
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "frame/log_view.h"
#include "list/author_filter.h"
#include "log/scan_log.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;

class FilterBench {
 public:
  FilterBench() : log_(kMessages), console_(24) {
    platform::set_console(&console_);
    if (!allocate_index_arrays(view_) || !allocate_line_buffers(view_)) std::abort();
    view_.lines_per_page = 22;
    if (!text_open(view_.log, log_.path().c_str())) std::abort();
    entries_ = scan_log(view_);
    if (entries_ != kMessages) std::abort();
    view_.last_index = view_.all_last_index = static_cast<int16_t>(entries_ - 1);
  }
  ~FilterBench() {
    text_close(view_.log);
    release_buffers(view_);
    platform::set_console(nullptr);
  }
  LogView& view() { return view_; }
  const std::string& path() const { return log_.path(); }
  int entries() const { return entries_; }

 private:
  ScratchLog log_;
  platform::MemoryConsole console_;
  LogView view_;
  int entries_ = 0;
};

FilterBench& bench() {
  static FilterBench b;
  return b;
}

// I on an entry, then A: the filter reads every entry's header line. The
// entry under the cursor moves through the log so that every author is met.
void BM_FilterByAuthor(benchmark::State& state) {
  FilterBench& b = bench();
  LogView& v = b.view();
  int64_t k = 0;
  int64_t kept = 0;
  for (auto _ : state) {
    const int cursor = static_cast<int>((k++ * 97) % b.entries());
    set_cursor_index(v, cursor);
    filter_by_author(v);
    if (get_filtered(v) != 1) {
      state.SkipWithError("the filter did not run");
      break;
    }
    kept += v.last_index + 1;
    show_all(v);  // 2000 entries copied back: small beside the reads
  }
  state.counters["entries"] = b.entries();
  state.counters["kept"] = benchmark::Counter(static_cast<double>(kept), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FilterByAuthor)->Unit(benchmark::kMicrosecond);

// The same 2000 header lines, one pread() of 80 bytes each.
void BM_PlainReadOfTheHeaderLines(benchmark::State& state) {
  FilterBench& b = bench();
  LogView& v = b.view();
  int fd = ::open(b.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the log");
    return;
  }
  char line[81];
  for (auto _ : state) {
    for (int i = 0; i < b.entries(); ++i) {
      ssize_t got = ::pread(fd, line, 80, v.all_offsets[i]);
      benchmark::DoNotOptimize(got);
    }
    benchmark::ClobberMemory();
  }
  ::close(fd);
}
BENCHMARK(BM_PlainReadOfTheHeaderLines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--write-log") == 0) {
    // An optional size in bytes: the same 2000 messages, made longer.
    size_t bytes = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : size_t{20} << 20;
    write_bench_log(argv[2], kMessages, bytes);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
