// The list's two costs on the generated 2000-message log, each next to the
// plainest read of the same bytes:
//
// - building a page of 22 entries (a page turn): one seek per entry and the
//   lines of its header block, against one lseek + read() per entry of exactly
//   the bytes from its header line to the line that closes its block;
// - a toggle redraw (draw_list alone, from the page cache): against the same
//   plain read, which is what a redraw would cost if it went back to the log.
//
// Pages are taken in turn from all over the log, so the stream's buffer never
// holds the next page before its seeks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "list/page_builder.h"
#include "log/scan_log.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kPerPage = 22;

// The generated log in a scratch directory, indexed once, with the byte range
// of every entry's header block.
class ListBench {
 public:
  ListBench() : log_(kMessages), console_(24) {
    platform::set_console(&console_);
    if (!allocate_index_arrays(view_) || !allocate_line_buffers(view_)) std::abort();
    view_.lines_per_page = kPerPage;
    if (!text_open(view_.log, log_.path().c_str())) std::abort();
    int n = scan_log(view_);
    if (n <= kPerPage) std::abort();
    view_.last_index = view_.all_last_index = static_cast<int16_t>(n - 1);
    pages_ = n / kPerPage;  // full pages only
    measure_blocks(n);
  }
  ~ListBench() {
    text_close(view_.log);
    release_buffers(view_);
    platform::set_console(nullptr);
  }

  LogView& view() { return view_; }
  const std::string& path() const { return log_.path(); }
  int pages() const { return pages_; }
  // A page spread over the log for the k-th call.
  int page_for(int64_t k) const { return static_cast<int>((k * 37) % pages_); }
  size_t block_bytes(int entry) const { return block_len_[static_cast<size_t>(entry)]; }
  size_t page_bytes(int page) const {
    size_t sum = 0;
    for (int s = 0; s < kPerPage; ++s) sum += block_bytes(page * kPerPage + s);
    return sum;
  }

 private:
  // From the header line to the end of the line that closes the header block
  // (a title line, the deletion line or a header end), CR LF included.
  void measure_blocks(int n) {
    std::ifstream in(log_.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string log = ss.str();
    std::string deletion = text::kDeletionLine;
    deletion.insert(deletion.size() - 1, "\r");
    for (int e = 0; e < n; ++e) {
      size_t at = static_cast<size_t>(view_.offsets[e]);
      size_t line_end = log.find('\n', at);
      size_t pos = line_end == std::string::npos ? log.size() : line_end + 1;
      for (;;) {
        size_t end = log.find('\n', pos);
        if (end == std::string::npos) {
          pos = log.size();
          break;
        }
        std::string line = log.substr(pos, end + 1 - pos);
        pos = end + 1;
        if (line.find(text::kTitleMarker) != std::string::npos || line == deletion ||
            (line[0] == '-' && line.find("---") != std::string::npos))
          break;
      }
      block_len_.push_back(pos - at);
    }
  }

  ScratchLog log_;
  platform::MemoryConsole console_;
  LogView view_;
  int pages_ = 0;
  std::vector<size_t> block_len_;
};

ListBench& bench() {
  static ListBench b;
  return b;
}

void BM_BuildPage(benchmark::State& state) {
  ListBench& b = bench();
  LogView& v = b.view();
  int64_t k = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    v.cur_page = static_cast<int16_t>(b.page_for(k++));
    benchmark::DoNotOptimize(build_page(v));
    bytes += b.page_bytes(v.cur_page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(k);
}
BENCHMARK(BM_BuildPage);

// The same header blocks read with one lseek and one read() each.
void BM_PlainReadOfThePageBlocks(benchmark::State& state) {
  ListBench& b = bench();
  LogView& v = b.view();
  int fd = ::open(b.path().c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open the log");
    return;
  }
  std::vector<char> buf(64 * 1024);
  int64_t k = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    int page = b.page_for(k++);
    for (int s = 0; s < kPerPage; ++s) {
      int e = page * kPerPage + s;
      size_t want = b.block_bytes(e);
      if (want > buf.size()) want = buf.size();
      ::lseek(fd, v.offsets[e], SEEK_SET);
      ssize_t got = ::read(fd, buf.data(), want);
      benchmark::DoNotOptimize(got);
      bytes += want;
    }
    benchmark::ClobberMemory();
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlainReadOfThePageBlocks);

// f·1 pressed again and again: the page is drawn from the cache, the log is
// not read.
void BM_ToggleRedraw(benchmark::State& state) {
  ListBench& b = bench();
  LogView& v = b.view();
  v.cur_page = static_cast<int16_t>(b.pages() / 2);
  build_page(v);
  for (auto _ : state) {
    v.settings.chapter = static_cast<int16_t>(1 - v.settings.chapter);
    benchmark::DoNotOptimize(draw_list(v));
  }
  v.settings.chapter = 0;
}
BENCHMARK(BM_ToggleRedraw);

// A page turn as the user meets it: build and draw.
void BM_TurnPage(benchmark::State& state) {
  ListBench& b = bench();
  LogView& v = b.view();
  v.cur_page = 0;
  int direction = 1;
  for (auto _ : state) {
    if (turn_page(v, direction) < 0) {
      direction = -direction;
      turn_page(v, direction);
    }
  }
}
BENCHMARK(BM_TurnPage);

}  // namespace

BENCHMARK_MAIN();
