// Reading a message: loading a 700-line message into the line buffers, and the
// reader's one-line step, each next to the plainest handling of the same bytes.
//
//   LoadMessage700       seek + load_message_text of a message of 760 lines
//                        (filling all 700 slots, with pager prompts to drop)
//   PlainReadOfMessage   one pread() of the same bytes
//   StreamPieces         the same bytes through the text stream in 80-byte
//                        pieces, with no test on them
//   OneLineStep          DOWN and UP in the reader, one step per iteration
//   PrintOneLine         move_to + print of one line: the output a step needs
//   RedrawScreen         draw_text of a whole screen, which a step avoids
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "log/scan_log.h"
#include "log/text_loader.h"
#include "support/memory_console.h"
#include "platform/text_stream.h"
#include "reader/navigation.h"
#include "reader/reader.h"

namespace {

// 山田太郎
constexpr char kName[] = "\x8E\x52\x93\x63\x91\xBE\x98\x59";
// 標題: 長い発言
constexpr char kTitle[] = "\x95\x57\x91\xE8\x3A\x20\x92\xB7\x82\xA2\x94\xAD\x8C\xBE";
// "  ９６００ｂｐｓのモデムでＶ．４２ｂｉｓを使うと、圧縮が効いたときに" (68 bytes)
constexpr char kBody[] =
    "\x20\x20\x82\x58\x82\x55\x82\x4F\x82\x4F\x82\x82\x82\x90\x82\x93\x82\xCC\x83\x82\x83\x66\x83\x80\x82\xC5"
    "\x82\x75\x81\x44\x82\x53\x82\x51\x82\x82\x82\x89\x82\x93\x82\xF0\x8E\x67\x82\xA4\x82\xC6\x81\x41\x88\xB3"
    "\x8F\x6B\x82\xAA\x8C\xF8\x82\xA2\x82\xBD\x82\xC6\x82\xAB\x82\xC9";
// - 【つづく】 (RET)
constexpr char kPrompt[] = "\x2D\x20\x81\x79\x82\xC2\x82\xC3\x82\xAD\x81\x7A\x20\x28\x52\x45\x54\x29";

constexpr int kBodyLines = 760;

// Key words of the reader's keys.
constexpr uint16_t kDown = scan::down << 8;
constexpr uint16_t kUp = scan::up << 8;

// A console whose keys come from the running benchmark: every read_key is one
// iteration, DOWN and UP in turn, and ESC once the benchmark has enough.
class DrivenConsole final : public platform::MemoryConsole {
 public:
  DrivenConsole() : MemoryConsole(24) {}
  benchmark::State* state = nullptr;
  uint16_t read_key() override {
    if (state == nullptr || !state->KeepRunning()) return keys::esc;
    forward_ = !forward_;
    return forward_ ? kDown : kUp;
  }

 private:
  bool forward_ = false;
};

struct Fixture {
  std::string dir;
  std::string path;
  int64_t message_bytes = 0;
  DrivenConsole console;
  LogView view;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldis-bench-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    dir = buf.data();
    path = dir + "/reader.log";

    std::string first = std::string("=== <0001> 91/06/01 21:03, PCS02111 (") + kName + ")\r\n" + kTitle + "\r\n";
    for (int i = 1; i <= kBodyLines; ++i) {
      first += kBody;
      first += "\r\n";
      if (i % 20 == 0) first += std::string(kPrompt) + "\r\n";
    }
    message_bytes = static_cast<int64_t>(first.size());
    std::string second = std::string("=== <0002> 91/06/01 22:00, PCS03420 (") + kName + ")\r\n" + kTitle + "\r\n";
    std::ofstream(path, std::ios::binary) << first << second;

    platform::set_console(&console);
    if (!allocate_index_arrays(view) || !allocate_line_buffers(view)) std::abort();
    view.lines_per_page = static_cast<int16_t>(console.rows() - 2);
    if (!text_open(view.log, path.c_str())) std::abort();
    const int n = scan_log(view);
    if (n != 2) std::abort();
    view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
  }

  ~Fixture() {
    text_close(view.log);
    release_buffers(view);
    platform::set_console(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void LoadMessage700(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    text_seek(f.view.log, 0);
    int16_t n = load_message_text(f.view);
    benchmark::DoNotOptimize(n);
    if (n != 700) state.SkipWithError("the message did not fill the slots");
  }
  state.SetBytesProcessed(state.iterations() * f.message_bytes);
}

void PlainReadOfMessage(benchmark::State& state) {
  Fixture& f = fixture();
  int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(static_cast<size_t>(f.message_bytes));
  for (auto _ : state) {
    ssize_t r = ::pread(fd, buf.data(), buf.size(), 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * f.message_bytes);
}

void StreamPieces(benchmark::State& state) {
  Fixture& f = fixture();
  char piece[kLineBytes];
  for (auto _ : state) {
    text_seek(f.view.log, 0);
    while (text_tell(f.view.log) < f.message_bytes) text_read(f.view.log, piece, 80);
    benchmark::DoNotOptimize(piece);
  }
  state.SetBytesProcessed(state.iterations() * f.message_bytes);
}

void OneLineStep(benchmark::State& state) {
  Fixture& f = fixture();
  f.view.history_depth = 0;
  f.view.cur_page = f.view.cur_row = 0;
  f.console.state = &state;
  const int scrolls = f.console.scrolls();
  const int inserted = f.console.inserted_lines();
  // The message is loaded and drawn before the first key; every key after it
  // is one iteration.
  const ReadEnd end = read_messages(f.view, ReadMode::interactive);
  f.console.state = nullptr;
  if (end != ReadEnd::no_position) state.SkipWithError("the reader did not end on ESC");
  // Per step: half of them move the text area up, the other half insert two lines.
  state.counters["scrolls"] = benchmark::Counter(f.console.scrolls() - scrolls, benchmark::Counter::kAvgIterations);
  state.counters["inserts"] =
      benchmark::Counter(f.console.inserted_lines() - inserted, benchmark::Counter::kAvgIterations);
}

void PrintOneLine(benchmark::State& state) {
  Fixture& f = fixture();
  text_seek(f.view.log, 0);
  load_message_text(f.view);
  for (auto _ : state) {
    move_to(1, f.view.lines_per_page + 1);
    print("%s", f.view.lines[5]);
  }
}

void RedrawScreen(benchmark::State& state) {
  Fixture& f = fixture();
  text_seek(f.view.log, 0);
  load_message_text(f.view);
  for (auto _ : state) draw_text(f.view, 0);
}

}  // namespace

BENCHMARK(LoadMessage700);
BENCHMARK(PlainReadOfMessage);
BENCHMARK(StreamPieces);
BENCHMARK(OneLineStep);
BENCHMARK(PrintOneLine);
BENCHMARK(RedrawScreen);

BENCHMARK_MAIN();
