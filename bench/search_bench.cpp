// Narrowing the benchmark log by a text found in about 1 % of its messages,
// against the plainest pass that could answer "where is the text": read() of
// the same bytes in 64 KiB blocks and a memmem count of the same text. The
// search reads each message as the text loader does (pieces of 80 bytes,
// carriage returns and pager prompts dropped, the message's bounds) and
// compares characters with their width and case forms; it should cost at
// most twice the plain pass.
//
// At the end the two times are compared; the exit code is 1 when the search
// takes more than twice as long.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/log_view.h"
#include "log/open_log.h"
#include "search/narrow.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 2.0;
// Message numbers 0120 … 0129 in their header lines and in the comment
// markers and links that name them: about 1 % of the messages.
constexpr char kText[] = "<012";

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
    marked = search::mark_matching_entries(*o.view, needle, keep.data(), search::SearchWatch{});
    benchmark::DoNotOptimize(marked);
  }
  found_share = marked;
  state.counters["messages"] = marked;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

// read() in 64 KiB blocks and memmem over each block (with the few bytes of
// the block before, so a text across two blocks is counted).
void BM_ReadMemmem(benchmark::State& state) {
  static char block[(64 << 10) + 16];
  const size_t n = std::strlen(kText);
  long count = 0;
  for (auto _ : state) {
    int fd = ::open(bench_log().path().c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the log");
      break;
    }
    count = 0;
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
    benchmark::DoNotOptimize(count);
  }
  state.counters["occurrences"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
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
  double narrow = reporter.best("BM_Narrow");
  double plain = reporter.best("BM_ReadMemmem");
  if (narrow < 0 || plain < 0) return 0;  // filtered out
  double ratio = narrow / plain;
  std::printf("found in %d messages (%.1f %%)\n", found_share, 100.0 * found_share / kMessages);
  std::printf("narrow %.2f ms, read + memmem %.2f ms: narrow / read + memmem = %.2f (at most %.1f)\n", narrow,
              plain, ratio, kLimit);
  return ratio <= kLimit ? 0 : 1;
}
