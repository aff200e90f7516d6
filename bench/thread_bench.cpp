// The thread order on a log of 2000 messages spread over about 1.5 GB (the
// benchmark log written with long bodies), warm in the page cache:
//
// - putting the whole list in thread order (every entry's header block read
//   once, the order made and the list's arrays rearranged), against the
//   plainest read of the same blocks: one lseek + read() each of exactly the
//   bytes from the header line to the line that closes the block;
// - a page build in thread order against one in log order, pages taken all
//   over the list, so that the stream's buffer never holds the next page.
//
// VELDIS_THREAD_BENCH_BYTES sets another size of the log.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/page_builder.h"
#include "list/thread_view.h"
#include "log/scan_log.h"
#include "support/memory_console.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kPerPage = 22;

size_t log_bytes() {
  const char* env = std::getenv("VELDIS_THREAD_BENCH_BYTES");
  return env != nullptr ? static_cast<size_t>(std::strtoull(env, nullptr, 10)) : size_t{1536} << 20;
}

class ThreadBench {
 public:
  ThreadBench() : console_(24) {
    dir_ = (std::filesystem::temp_directory_path() / "veldis-thread-bench-XXXXXX").string();
    if (mkdtemp(dir_.data()) == nullptr) std::abort();
    path_ = dir_ + "/thread.log";
    write_bench_log(path_, kMessages, log_bytes());
    platform::set_console(&console_);
    if (!allocate_index_arrays(view_) || !allocate_line_buffers(view_)) std::abort();
    view_.lines_per_page = kPerPage;
    if (!text_open(view_.log, path_.c_str())) std::abort();
    n_ = scan_log(view_);
    if (n_ <= kPerPage) std::abort();
    view_.last_index = view_.all_last_index = static_cast<int16_t>(n_ - 1);
    measure_blocks();
  }
  ~ThreadBench() {
    text_close(view_.log);
    release_buffers(view_);
    platform::set_console(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogView& view() { return view_; }
  const std::string& path() const { return path_; }
  int entries() const { return n_; }
  size_t block_bytes(int e) const { return block_len_[static_cast<size_t>(e)]; }
  int64_t size() const { return static_cast<int64_t>(std::filesystem::file_size(path_)); }
  // The whole list in log order again.
  void whole_list() {
    std::memcpy(view_.offsets.get(), view_.all_offsets.get(), static_cast<size_t>(n_) * sizeof(int32_t));
    std::memcpy(view_.numbers.get(), view_.all_numbers.get(), static_cast<size_t>(n_) * sizeof(int16_t));
    view_.last_index = static_cast<int16_t>(n_ - 1);
  }

 private:
  // From the header line to the end of the line closing its block, read
  // around each header line alone (the log is too large to hold).
  void measure_blocks() {
    int fd = ::open(path_.c_str(), O_RDONLY);
    std::vector<char> buf(64 * 1024);
    std::string deletion = text::kDeletionLine;
    deletion.insert(deletion.size() - 1, "\r");
    for (int e = 0; e < n_; ++e) {
      ssize_t got = ::pread(fd, buf.data(), buf.size(), view_.offsets[e]);
      std::string s(buf.data(), got > 0 ? static_cast<size_t>(got) : 0);
      size_t pos = s.find('\n');
      pos = pos == std::string::npos ? s.size() : pos + 1;
      for (;;) {
        size_t end = s.find('\n', pos);
        if (end == std::string::npos) {
          pos = s.size();
          break;
        }
        std::string line = s.substr(pos, end + 1 - pos);
        pos = end + 1;
        if (line.find(text::kTitleMarker) != std::string::npos || line == deletion ||
            (line[0] == '-' && line.find("---") != std::string::npos))
          break;
      }
      block_len_.push_back(pos);
    }
    ::close(fd);
  }

  platform::MemoryConsole console_;
  LogView view_;
  std::string dir_, path_;
  int n_ = 0;
  std::vector<size_t> block_len_;
};

ThreadBench& bench() {
  static ThreadBench b;
  return b;
}

void BM_ThreadOrder(benchmark::State& state) {
  ThreadBench& b = bench();
  LogView& v = b.view();
  v.thread_order = 1;
  for (auto _ : state) {
    b.whole_list();
    order_current_list(v);
    benchmark::DoNotOptimize(v.thread_depths[0]);
  }
  int comments = 0;
  int deepest = 0;
  for (int i = 0; i < b.entries(); ++i) {
    comments += v.thread_depths[i] > 0;
    if (v.thread_depths[i] > deepest) deepest = v.thread_depths[i];
  }
  state.counters["comments"] = comments;
  state.counters["deepest"] = deepest;
}
BENCHMARK(BM_ThreadOrder)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfAllBlocks(benchmark::State& state) {
  ThreadBench& b = bench();
  LogView& v = b.view();
  int fd = ::open(b.path().c_str(), O_RDONLY);
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    for (int e = 0; e < b.entries(); ++e) {
      size_t want = b.block_bytes(e);
      if (want > buf.size()) want = buf.size();
      ::lseek(fd, v.all_offsets[e], SEEK_SET);
      benchmark::DoNotOptimize(::read(fd, buf.data(), want));
    }
    benchmark::ClobberMemory();
  }
  ::close(fd);
}
BENCHMARK(BM_PlainReadOfAllBlocks)->Unit(benchmark::kMillisecond);

// A page build in log order (order 0) or thread order (1).
void build_pages(benchmark::State& state, int16_t order) {
  ThreadBench& b = bench();
  LogView& v = b.view();
  b.whole_list();
  v.thread_order = order;
  order_current_list(v);
  const int pages = b.entries() / kPerPage;
  int64_t k = 0;
  for (auto _ : state) {
    v.cur_page = static_cast<int16_t>((k++ * 37) % pages);
    benchmark::DoNotOptimize(build_page(v));
  }
  v.thread_order = 0;
  order_current_list(v);
}
void BM_BuildPageLogOrder(benchmark::State& state) { build_pages(state, 0); }
void BM_BuildPageThreadOrder(benchmark::State& state) { build_pages(state, 1); }
BENCHMARK(BM_BuildPageLogOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPageThreadOrder)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %lld bytes\n", bench().entries(), static_cast<long long>(bench().size()));
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double order = reporter.best("BM_ThreadOrder");
  const double plain = reporter.best("BM_PlainReadOfAllBlocks");
  const double log_page = reporter.best("BM_BuildPageLogOrder");
  const double thread_page = reporter.best("BM_BuildPageThreadOrder");
  if (order > 0 && plain > 0) std::printf("thread order %.2f ms, plain read of the blocks %.2f ms: %.2fx\n", order, plain, order / plain);
  if (log_page > 0 && thread_page > 0)
    std::printf("page build: thread order %.4f ms, log order %.4f ms: %.2fx\n", thread_page, log_page, thread_page / log_page);
  return 0;
}
