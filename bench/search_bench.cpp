// Narrowing the benchmark log by a text found in about 1 % of its messages,
// against the plainest pass that could answer "where is the text": read() of
// the same bytes in 64 KiB blocks and a memmem count of the same text. The
// search reads each message as the text loader does (pieces of 80 bytes,
// carriage returns and pager prompts dropped, the message's bounds) and
// compares characters with their width and case forms; it should cost at
// most twice the plain pass.
//
// At the end the two are timed in turn, pair after pair, and the median of
// the pairs' ratios is compared with the limit (a shared machine slows one
// pass or the other now and then; a pair's two passes see the same load):
// the exit code is 1 when the search takes more than twice as long.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/log_view.h"
#include "log/scan_log.h"
#include "search/narrow.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 2.0;
// Message numbers 0120 … 0129 in their header lines and in the comment
// markers and links that name them: about 1 % of the messages.
constexpr char kText[] = "<012";
constexpr int kPairs = 21;

ScratchLog& bench_log() {
  static ScratchLog log(kMessages);
  return log;
}

struct Opened {
  platform::MemoryConsole console{23};
  std::unique_ptr<LogView> view = std::make_unique<LogView>();
  bool ok = false;
  Opened() {
    platform::set_console(&console);
    ok = allocate_index_arrays(*view) && text_open(view->log, bench_log().path().c_str()) &&
         scan_log(*view) == kMessages;
    view->last_index = view->all_last_index = kMessages - 1;
  }
  ~Opened() {
    text_close(view->log);
    release_buffers(*view);
    platform::set_console(nullptr);
  }
};

int found_share = 0;

// One narrowing of the whole list: the entries marked.
int narrow_once(LogView& view, const search::Needle& needle, uint8_t* keep) {
  return search::mark_matching_entries(view, needle, keep, search::SearchWatch{});
}

// read() in 64 KiB blocks and memmem over each block (with the few bytes of
// the block before, so a text across two blocks is counted): the
// occurrences, or -1 when the log cannot be opened.
long read_memmem_once() {
  static char block[(64 << 10) + 16];
  const size_t n = std::strlen(kText);
  int fd = ::open(bench_log().path().c_str(), O_RDONLY);
  if (fd < 0) return -1;
  long count = 0;
  size_t carry = 0;
  ssize_t got;
  while ((got = ::read(fd, block + carry, 64 << 10)) > 0) {
    const char* p = block;
    const char* end = block + carry + static_cast<size_t>(got);
    while ((p = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), kText, n))) != nullptr) {
      ++count;
      p += n;
    }
    carry = n - 1;
    std::memmove(block, end - carry, carry);
  }
  ::close(fd);
  return count;
}

void BM_Narrow(benchmark::State& state) {
  Opened o;
  if (!o.ok) {
    state.SkipWithError("cannot index the log");
    return;
  }
  search::Needle needle;
  search::compile_needle(kText, std::strlen(kText), needle);
  std::vector<uint8_t> keep(kMaxEntries);
  int marked = 0;
  for (auto _ : state) {
    marked = narrow_once(*o.view, needle, keep.data());
    benchmark::DoNotOptimize(marked);
  }
  found_share = marked;
  state.counters["messages"] = marked;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

void BM_ReadMemmem(benchmark::State& state) {
  long count = 0;
  for (auto _ : state) {
    count = read_memmem_once();
    if (count < 0) {
      state.SkipWithError("cannot open the log");
      break;
    }
    benchmark::DoNotOptimize(count);
  }
  state.counters["occurrences"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

// The two passes timed in turn, kPairs times (the order swapped every other
// pair): the ratios narrow / read + memmem, sorted. Empty when the log
// cannot be read.
std::vector<double> paired_ratios(double& narrow_median, double& plain_median) {
  std::vector<double> ratios, narrow, plain;
  Opened o;
  if (!o.ok) return ratios;
  search::Needle needle;
  search::compile_needle(kText, std::strlen(kText), needle);
  std::vector<uint8_t> keep(kMaxEntries);
  narrow_once(*o.view, needle, keep.data());  // both warm
  if (read_memmem_once() < 0) return ratios;
  for (int k = 0; k < kPairs; ++k) {
    double a = 0, b = 0;
    auto time_narrow = [&] { a = seconds_of([&] { benchmark::DoNotOptimize(narrow_once(*o.view, needle, keep.data())); }); };
    auto time_plain = [&] { b = seconds_of([&] { benchmark::DoNotOptimize(read_memmem_once()); }); };
    if (k % 2 == 0) {
      time_narrow();
      time_plain();
    } else {
      time_plain();
      time_narrow();
    }
    ratios.push_back(a / b);
    narrow.push_back(a * 1e3);
    plain.push_back(b * 1e3);
  }
  narrow_median = median(narrow);
  plain_median = median(plain);
  std::sort(ratios.begin(), ratios.end());
  return ratios;
}

BENCHMARK(BM_Narrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemmem)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %zu bytes; text \"%s\"\n", kMessages, bench_log().size(), kText);
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.best("BM_Narrow") < 0 || reporter.best("BM_ReadMemmem") < 0) return 0;  // filtered out
  std::printf("found in %d messages (%.1f %%)\n", found_share, 100.0 * found_share / kMessages);
  double narrow = 0, plain = 0;
  std::vector<double> ratios = paired_ratios(narrow, plain);
  if (ratios.empty()) {
    std::printf("cannot read the log\n");
    return 1;
  }
  const double ratio = median(ratios);
  std::printf("%d pairs: narrow %.2f ms, read + memmem %.2f ms (medians); narrow / read + memmem: median %.2f, "
              "lowest %.2f, highest %.2f (at most %.1f)\n",
              kPairs, narrow, plain, ratio, ratios.front(), ratios.back(), kLimit);
  return ratio <= kLimit ? 0 : 1;
}
