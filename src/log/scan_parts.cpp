// The scan in parts: a large log divided among threads scanning side by
// side, each part's entries joining the index in file order.
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>

#include "log/scan_sink.h"
#include "platform/processors.h"
#include "platform/text_stream.h"

namespace scan_detail {

namespace {

// How a large log is divided among threads.
int scan_threads = 0;  // 0: as many as suit the machine
int64_t scan_part_bytes = int64_t{2} << 20;  // the smallest part given a thread (at least 1)

constexpr int kMaxParts = 16;
constexpr size_t kPartBuffer = 32 * 1024;  // bytes of buffer a part's thread reads into
// The bytes a part's thread looks through for its first line start between
// two looks at whether the scan was stopped.
constexpr int64_t kSkipStep = int64_t{1} << 20;

}  // namespace

int threads_for_scan() {
  if (scan_threads > 0) return scan_threads < kMaxParts ? scan_threads : kMaxParts;
  unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 1 : cores > 4 ? 4 : static_cast<int>(cores);
}

namespace {

enum class LineStart : uint8_t { found, none, stopped };

// The part's first line start, where its stream is left: looked for in steps
// of kSkipStep bytes, with a look at the stop between them, so that a part of
// gigabytes without a line feed (a run of zero bytes) ends soon after the
// scan was stopped. none: no line starts in the part, or the file ends first.
LineStart skip_to_line_start(Chunk& c) {
  for (;;) {
    const int64_t at = text_tell(c.stream);
    // A step that ends at `limit` leaves the stream at limit - 1: the next
    // one begins with the byte it did not look at.
    const int64_t limit = c.to - at > kSkipStep ? at + kSkipStep : c.to;
    if (text_skip_line(c.stream, limit)) return LineStart::found;
    if (limit == c.to || text_eof(c.stream)) return LineStart::none;
    if (c.cancel->load(std::memory_order_relaxed)) return LineStart::stopped;
  }
}

// One part, in its thread: the lines that start in it.
void scan_chunk(Chunk& c, bool own_thread) {
  if (own_thread) platform::run_anywhere();
  Sink sink{c.stream};
  sink.chunk = &c;
  sink.probe = c.probe;
  sink.stop_at = c.to;
  text_seek(c.stream, c.from - 1);
  switch (skip_to_line_start(c)) {
    case LineStart::found:
      scan_blocks(sink);
      break;
    case LineStart::none:
      // No line starts in the part (or the file ended in front of it).
      sink.reached = !text_eof(c.stream) || c.to == INT64_MAX;
      break;
    case LineStart::stopped:
      break;
  }
  c.n = sink.n;
  c.reached = sink.reached;
  c.found = sink.found;
  c.beyond_offsets = sink.beyond_offsets;
  {
    std::lock_guard<std::mutex> hold(*c.lock);
    c.done.store(true, std::memory_order_release);
  }
  c.wake->notify_one();
}

}  // namespace

// The first part is scanned here, with the watch told and asked as in a scan
// of the whole log; then each later part's entries are taken in file order as
// it is done. While waiting, the watch is asked every 0.1 ms (the console
// turns a look at the keyboard into a look at the terminal every few
// milliseconds). A part that did not come to its end (stopped, Ctrl-Z, the
// file cut short, a full index) ends the index with its entries. A probe
// ends at the first part, in file order, that found a header piece.
void scan_in_parts(Sink& sink, int parts, int64_t part) {
  LogView& view = *sink.view;
  const int64_t start = text_tell(sink.log);
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::condition_variable wake;
  std::unique_ptr<Chunk> chunks[kMaxParts];
  std::thread threads[kMaxParts];
  int count = 0;    // parts after the first
  int started = 0;  // of them, those with a thread
  for (int k = 1; k < parts; ++k) {
    Chunk* c = new (std::nothrow) Chunk;  // its buffers left as they are, not cleared
    if (c == nullptr) break;              // the last part runs on to the end
    c->from = start + part * k;
    c->probe = sink.probe;
    c->cancel = &cancel;
    c->lock = &lock;
    c->wake = &wake;
    text_open_beside(c->stream, sink.log, kPartBuffer);
    chunks[count++].reset(c);
  }
  for (int k = 0; k < count; ++k) chunks[k]->to = k + 1 < count ? chunks[k + 1]->from : INT64_MAX;
  if (count == 0) {
    scan_blocks(sink);
    return;
  }
  for (; started < count; ++started) {
    try {
      threads[started] = std::thread(scan_chunk, std::ref(*chunks[started]), true);
      // Not queued behind this thread, which scans the first part now.
      platform::start_elsewhere(threads[started]);
    } catch (...) {
      break;  // the parts without a thread are scanned here, below
    }
  }
  sink.stop_at = chunks[0]->from;
  scan_blocks(sink);
  bool more = sink.reached;
  for (int k = 0; k < count; ++k) {
    Chunk& c = *chunks[k];
    if (k >= started) {
      if (!more) break;
      scan_chunk(c, false);
    }
    while (more && !c.done.load(std::memory_order_acquire)) {
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait_for(hold, std::chrono::microseconds(100), [&] { return c.done.load(std::memory_order_acquire); });
      }
      if (!keep_going(sink)) more = false;
    }
    if (!more) break;
    if (c.found) {
      sink.found = true;
      break;
    }
    int take = c.n < kMaxEntries - sink.n ? c.n : kMaxEntries - sink.n;
    for (int i = 0; i < take; ++i) {
      view.numbers[sink.n + i] = view.all_numbers[sink.n + i] = c.numbers[i];
      view.offsets[sink.n + i] = view.all_offsets[sink.n + i] = c.offsets[i];
    }
    sink.n += take;
    if (c.beyond_offsets) sink.beyond_offsets = true;
    if (take > 0) tell_count(sink);
    more = c.reached && sink.n < kMaxEntries && keep_going(sink);
  }
  cancel.store(true, std::memory_order_relaxed);
  for (int k = 0; k < started; ++k) threads[k].join();
  for (int k = 0; k < count; ++k) text_close(chunks[k]->stream);
}


int64_t smallest_part_bytes() { return scan_part_bytes; }

void set_threads(int threads, int64_t part_bytes) {
  scan_threads = threads;
  scan_part_bytes = part_bytes > 0 ? part_bytes : 1;
}

}  // namespace scan_detail
