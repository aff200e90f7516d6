#include "log/open_log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"
#include "log/index_cache.h"
#include "log/log_format.h"
#include "platform/processors.h"
#include "platform/text_stream.h"
#include "select/selector.h"
#include "settings/settings.h"

namespace {

bool is_pattern(const char* spec) {
  return find_dbcs_char(spec, '*') != nullptr || find_dbcs_char(spec, '?') != nullptr;
}

constexpr int kCountColumn = 34;

const NoticeLine kProgressLines[] = {
    {20, 5, 15, text::kProgressTitle},
    {17, 15, 15, text::kProgressWait},
    {20, 17, 15, text::kProgressCount},
    {44, 17, 15, text::kProgressAbort},
};
constexpr int kProgressLineCount = 4;

// The row of the count on the progress screen for the console's rows.
int count_row_for_rows() {
  int rows[kProgressLineCount];
  lay_out_notice(kProgressLines, kProgressLineCount, console_rows(), rows);
  return rows[2];
}

void show_progress_screen() { draw_notice(kProgressLines, kProgressLineCount); }

void show_count(int row, int n) {
  set_color(15);
  move_to(kCountColumn, row);
  print("%4d  ", n);
}

}  // namespace

namespace {

constexpr int kPiece = 81;  // bytes of a line piece in the scan
constexpr unsigned char kCtrlZ = 0x1A;

// AVX2 where the processor has it; SSE2 (every x86-64) or plain code elsewhere.
bool avx2_allowed = true;
bool has_avx2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 && avx2_allowed;
#else
  return false;
#endif
}

struct Chunk;

// Where header pieces go: into the index (shown as they come), into a part of
// the log scanned by another thread, or (a probe) only noted.
struct Sink {
  TextStream& log;
  LogView* view = nullptr;  // the index and the screen; null for a part
  Chunk* chunk = nullptr;   // the part scanned, in its own thread
  int n = 0;
  bool probe = false;  // stop at the first header piece, keys unread
  bool found = false;
  int count_row = 0;   // of the count on the progress screen
  int64_t stop_at = INT64_MAX;  // the first line start not to scan
  bool reached = false;         // the scan came to stop_at (or the end of the file when it is unbounded)
};

// A part of the log, [from, to) in line starts, scanned by a thread of its
// own: the lines that start in it, each to its end (the last one reaching
// past to). Its entries stay here until the parts in front of it are done.
struct Chunk {
  int64_t from = 0;
  int64_t to = 0;
  TextStream stream;
  int32_t offsets[kMaxEntries];
  int16_t numbers[kMaxEntries];
  int n = 0;
  bool reached = false;  // every line that starts in the part was scanned
  std::atomic<bool>* cancel = nullptr;
  std::atomic<bool> done{false};
  std::mutex* lock = nullptr;
  std::condition_variable* wake = nullptr;
};

// The keyboard, looked at: false when ESC stops the scan. A size change
// lays the progress screen out anew, with the count as far as it got. A part
// in its own thread only asks whether the scan was stopped.
bool keep_going(Sink& sink) {
  if (sink.probe) return true;
  if (sink.chunk != nullptr) return !sink.chunk->cancel->load(std::memory_order_relaxed);
  KeyWord key = key_ready();
  if (key == keys::esc) return false;
  if (scan_of(key) == scan::resize) {
    read_key();
    follow_page_height(*sink.view);
    show_progress_screen();
    sink.count_row = count_row_for_rows();
    if (sink.n > 0) show_count(sink.count_row, sink.n);
  }
  return true;
}

// One more entry for a header piece at position; false when the index is full.
// The count is shown as each entry is added.
bool add_entry(Sink& sink, const char* piece, int64_t position) {
  if (sink.probe) {
    sink.found = true;
    return false;
  }
  int16_t number = number_at_sixth_byte(piece);
  int& n = sink.n;
  if (sink.chunk != nullptr) {
    sink.chunk->numbers[n] = number;
    sink.chunk->offsets[n] = static_cast<int32_t>(position);
    return ++n < kMaxEntries;
  }
  LogView& view = *sink.view;
  view.numbers[n] = view.all_numbers[n] = number;
  view.offsets[n] = view.all_offsets[n] = static_cast<int32_t>(position);
  ++n;
  show_count(sink.count_row, n);
  return n < kMaxEntries;
}

// The first byte of data[0, size) that the block scan cannot step over: a
// Ctrl-Z, or a carriage return not followed by a line feed (a lone one, which
// the reader drops, so that the pieces after it start elsewhere). size when
// there is none.
size_t first_irregular_tail(const unsigned char* data, size_t i, size_t size) {
  for (; i < size; ++i) {
    unsigned char b = data[i];
    if (b == kCtrlZ || (b == '\r' && (i + 1 == size || data[i + 1] != '\n'))) return i;
  }
  return size;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t first_irregular_avx2(const unsigned char* data, size_t size) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  size_t i = 0;
  // Each block also reads the byte after it.
  for (; i + 129 <= size; i += 128) {
    __m256i bad = _mm256_setzero_si256();
    for (size_t k = 0; k < 128; k += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k));
      __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k + 1));
      __m256i lone = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(v, cr));
      bad = _mm256_or_si256(bad, _mm256_or_si256(lone, _mm256_cmpeq_epi8(v, z)));
    }
    if (!_mm256_testz_si256(bad, bad)) break;
  }
  return first_irregular_tail(data, i, size);
}
#endif

size_t first_irregular_sse2(const unsigned char* data, size_t size) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  // Each block also reads the byte after it.
  for (; i + 65 <= size; i += 64) {
    __m128i bad = _mm_setzero_si128();
    for (size_t k = 0; k < 64; k += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k + 1));
      __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
      bad = _mm_or_si128(bad, _mm_or_si128(lone, _mm_cmpeq_epi8(v, z)));
    }
    if (_mm_movemask_epi8(bad) != 0) break;
  }
#endif
  return first_irregular_tail(data, i, size);
}

size_t first_irregular(const unsigned char* data, size_t size) {
#if defined(__x86_64__)
  if (has_avx2()) return first_irregular_avx2(data, size);
#endif
  return first_irregular_sse2(data, size);
}

// The piece that the reader would return from data[at], in buf (82 bytes):
// at most 81 bytes, up to and including the line feed, the carriage return
// in front of it dropped. The lines hold no irregular byte, so a carriage
// return stands only right before a line feed.
void piece_at(const unsigned char* data, size_t size, size_t at, char* buf) {
  size_t look = size - at < kPiece + 1 ? size - at : kPiece + 1;
  const void* found = std::memchr(data + at, '\n', look);
  size_t content;
  bool whole = false;
  if (found != nullptr) {
    size_t lf = static_cast<size_t>(static_cast<const unsigned char*>(found) - data);
    content = lf - at;
    if (content > 0 && data[lf - 1] == '\r') --content;
    whole = content + 1 <= kPiece;
  } else {
    content = look;
  }
  if (!whole && content > kPiece) content = kPiece;
  std::memcpy(buf, data + at, content);
  if (whole) buf[content++] = '\n';
  buf[content] = 0;
}

// The next block of 64 bytes at or after i, within limit, that holds an '=':
// its start, and in mask a bit for each '=' in it. With mask 0, the start of
// the bytes left (fewer than 64), none of them looked at.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint64_t equals_of_64_avx2(const unsigned char* data) {
  const __m256i eq = _mm256_set1_epi8('=');
  const auto* p = reinterpret_cast<const __m256i*>(data);
  __m256i e0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(p), eq);
  __m256i e1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), eq);
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e0))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e1))) << 32;
}

__attribute__((target("avx2"))) size_t next_equals_avx2(const unsigned char* data, size_t i, size_t limit,
                                                         uint64_t& mask) {
  const __m256i eq = _mm256_set1_epi8('=');
  for (; i + 128 <= limit; i += 128) {
    const auto* p = reinterpret_cast<const __m256i*>(data + i);
    __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), eq), _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), eq)),
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p + 2), eq), _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 3), eq)));
    if (_mm256_testz_si256(any, any)) continue;
    mask = equals_of_64_avx2(data + i);
    if (mask != 0) return i;
    mask = equals_of_64_avx2(data + i + 64);
    return i + 64;
  }
  if (i + 64 <= limit) {
    mask = equals_of_64_avx2(data + i);
    if (mask != 0) return i;
    i += 64;
  }
  mask = 0;
  return i;
}
#endif

size_t next_equals_sse2(const unsigned char* data, size_t i, size_t limit, uint64_t& mask) {
#if defined(__SSE2__)
  const __m128i eq = _mm_set1_epi8('=');
  for (; i + 64 <= limit; i += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(data + i);
    __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(p), eq);
    __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), eq);
    __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(p + 2), eq);
    __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), eq);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))) == 0) continue;
    mask = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e0))) |
           static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e1))) << 16 |
           static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e2))) << 32 |
           static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e3))) << 48;
    return i;
  }
#else
  (void)data;
  (void)limit;
#endif
  mask = 0;
  return i;
}

size_t next_equals(bool avx2, const unsigned char* data, size_t i, size_t limit, uint64_t& mask) {
#if defined(__x86_64__)
  if (avx2) return next_equals_avx2(data, i, limit, mask);
#else
  (void)avx2;
#endif
  return next_equals_sse2(data, i, limit, mask);
}

// The whole lines data[0, size) (starting at a line start, at file offset
// pos), up to limit, which is a piece start: every '=' that begins a piece
// (a line start, or 81, 162 ... bytes into a line) is tested for a header
// line. Lines without irregular bytes are cut into pieces of exactly 81 bytes,
// so a byte begins a piece when its distance from its line's start is a
// multiple of 81. Returns false when the scan must end (the index is full,
// ESC, or the offsets leave 32 bits).
bool scan_lines(Sink& sink, const unsigned char* data, size_t limit, size_t size, int64_t pos) {
  size_t line_start = 0;  // of the line holding byte `known`
  size_t known = 0;
  char piece[kPiece + 1];
  auto candidate = [&](size_t at) {
    // The start of the line holding `at`: the last line feed before it.
    if (at > known) {
      const void* lf = memrchr(data + known, '\n', at - known);
      if (lf != nullptr) line_start = static_cast<size_t>(static_cast<const unsigned char*>(lf) - data) + 1;
      known = at;
    }
    if ((at - line_start) % kPiece != 0) return true;
    int64_t position = pos + static_cast<int64_t>(at);
    if (position > INT32_MAX) return false;
    piece_at(data, size, at, piece);
    if (!is_header_line(piece)) return true;
    if (!add_entry(sink, piece, position)) return false;
    return keep_going(sink);
  };
  size_t i = 0;
  const bool avx2 = has_avx2();
  for (;;) {
    uint64_t mask = 0;
    i = next_equals(avx2, data, i, limit, mask);
    if (mask == 0) break;
    for (; mask != 0; mask &= mask - 1) {
      if (!candidate(i + static_cast<size_t>(__builtin_ctzll(mask)))) return false;
    }
    i += 64;
  }
  for (; i < limit; ++i) {
    if (data[i] == '=' && !candidate(i)) return false;
  }
  return true;
}

// The reader's way, piece by piece, from a piece start up to the end of its
// line (or of the file): for lines with an irregular byte and lines longer
// than the buffer. False when the scan must end.
bool scan_pieces_of_line(Sink& sink) {
  char piece[kPiece + 1];
  TextStream& log = sink.log;
  for (;;) {
    int64_t position = text_tell(log);
    if (position > INT32_MAX) return false;
    int got = text_read(log, piece, kPiece);
    if (got == 0) return false;
    if (is_header_line(piece) && !add_entry(sink, piece, position)) return false;
    if (!keep_going(sink)) return false;
    if (piece[got - 1] == '\n') return true;
  }
}

// The block scan from a line start to the end of the log, or to the first
// line start at or after sink.stop_at (or until the sink is full, or ESC).
void scan_blocks(Sink& sink) {
  TextStream& log = sink.log;
  for (;;) {
    TextLines lines = text_lines(log);
    if (lines.pos >= sink.stop_at) {
      sink.reached = true;
      break;
    }
    if (lines.pos > INT32_MAX) break;
    if (lines.size == 0) {
      if (!lines.long_line) {
        sink.reached = sink.stop_at == INT64_MAX && !log.ctrl_z;
        break;
      }
      if (!scan_pieces_of_line(sink)) break;
      continue;
    }
    if (lines.pos + static_cast<int64_t>(lines.size) > sink.stop_at) {
      // Only the lines that start before stop_at: up to the first line feed
      // from the byte in front of it.
      size_t from = static_cast<size_t>(sink.stop_at - 1 - lines.pos);
      const void* lf = std::memchr(lines.data + from, '\n', lines.size - from);
      if (lf != nullptr) lines.size = static_cast<size_t>(static_cast<const unsigned char*>(lf) - lines.data) + 1;
    }
    size_t irregular = first_irregular(lines.data, lines.size);
    size_t limit = lines.size;
    if (irregular < lines.size) {
      // Up to the piece that holds the irregular byte; that line goes piece
      // by piece.
      const void* lf = memrchr(lines.data, '\n', irregular);
      size_t line_start = lf != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - lines.data) + 1 : 0;
      limit = line_start + (irregular - line_start) / kPiece * kPiece;
    }
    if (!scan_lines(sink, lines.data, limit, lines.size, lines.pos)) break;
    text_skip(log, limit);
    if (limit < lines.size && !scan_pieces_of_line(sink)) break;
    if (!keep_going(sink)) break;
  }
}

// How a large log is divided among threads.
int scan_threads = 0;  // 0: as many as suit the machine
int64_t scan_part_bytes = int64_t{2} << 20;  // the smallest part given a thread (at least 1)

int last_parts = 0;  // of the last scan_log

constexpr int kMaxParts = 16;
constexpr size_t kPartBuffer = 32 * 1024;  // bytes of buffer a part's thread reads into

int threads_for_scan() {
  if (scan_threads > 0) return scan_threads < kMaxParts ? scan_threads : kMaxParts;
  unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 1 : cores > 4 ? 4 : static_cast<int>(cores);
}

// One part, in its thread: the lines that start in it.
void scan_chunk(Chunk& c, bool own_thread) {
  if (own_thread) platform::run_anywhere();
  Sink sink{c.stream};
  sink.chunk = &c;
  sink.stop_at = c.to;
  text_seek(c.stream, c.from - 1);
  if (!text_skip_line(c.stream, c.to)) {
    // No line starts in the part (or the file ended in front of it).
    sink.reached = !text_eof(c.stream) || c.to == INT64_MAX;
  } else {
    scan_blocks(sink);
  }
  c.n = sink.n;
  c.reached = sink.reached;
  {
    std::lock_guard<std::mutex> hold(*c.lock);
    c.done.store(true, std::memory_order_release);
  }
  c.wake->notify_one();
}

// The log from the line start where the stream stands, divided into parts
// scanned side by side: the first part here, with the count shown and the
// keyboard looked at as in a scan of the whole log; then each later part's
// entries taken in file order as it is done. While waiting, the keyboard is
// asked every 0.1 ms, which the console turns into a look at the terminal
// every few milliseconds. A part that did not come to its end (ESC, Ctrl-Z,
// the file cut short, a full index) ends the index with its entries.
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
    int take = c.n < kMaxEntries - sink.n ? c.n : kMaxEntries - sink.n;
    for (int i = 0; i < take; ++i) {
      view.numbers[sink.n + i] = view.all_numbers[sink.n + i] = c.numbers[i];
      view.offsets[sink.n + i] = view.all_offsets[sink.n + i] = c.offsets[i];
    }
    sink.n += take;
    if (take > 0) show_count(sink.count_row, sink.n);
    more = c.reached && sink.n < kMaxEntries && keep_going(sink);
  }
  cancel.store(true, std::memory_order_relaxed);
  for (int k = 0; k < started; ++k) threads[k].join();
  for (int k = 0; k < count; ++k) text_close(chunks[k]->stream);
}

}  // namespace

// The reference: one piece at a time, as the log's format describes the scan.
int scan_log_by_pieces(LogView& view) {
  char piece[kPiece + 1];
  int n = 0;
  int count_row = count_row_for_rows();
  for (;;) {
    int64_t position = text_tell(view.log);
    // Offsets are 32-bit: what lies beyond 2 GiB cannot be indexed.
    if (position > INT32_MAX) break;
    if (text_read(view.log, piece, kPiece) == 0) break;
    if (is_header_line(piece)) {
      int16_t number = number_at_sixth_byte(piece);
      view.numbers[n] = view.all_numbers[n] = number;
      view.offsets[n] = view.all_offsets[n] = static_cast<int32_t>(position);
      ++n;
      show_count(count_row, n);
    }
    KeyWord key = key_ready();
    if (key == keys::esc) break;
    if (scan_of(key) == scan::resize) {
      // The size changed under the scan: the screen is laid out anew, the
      // count as far as it got.
      read_key();
      follow_page_height(view);
      show_progress_screen();
      count_row = count_row_for_rows();
      if (n > 0) show_count(count_row, n);
    }
    if (n >= kMaxEntries) break;
  }
  return n;
}

// The same index, found by looking at whole buffers of lines: only the '='
// bytes that can begin a piece are looked at. The keyboard is looked at after
// every header line and every buffer (and every piece where pieces are read),
// which the console turns into a look at the terminal every few milliseconds.
int scan_log(LogView& view) {
  Sink sink{view.log, &view};
  sink.count_row = count_row_for_rows();
  // The first line as the reader takes it, so that an ESC already waiting
  // stops the scan after its first piece.
  last_parts = 1;
  if (!scan_pieces_of_line(sink)) return sink.n;
  // Past 2 GiB nothing is indexed: the parts end there (the last one runs on
  // to a line start beyond it, and stops at the first piece beyond).
  int64_t end = text_size(view.log);
  if (end > int64_t{INT32_MAX} + 1) end = int64_t{INT32_MAX} + 1;
  int64_t left = end - text_tell(view.log);
  // Parts of equal size, at least part_bytes each, one per thread.
  int threads = threads_for_scan();
  int64_t part = left > 0 ? (left + threads - 1) / threads : 1;
  if (part < scan_part_bytes) part = scan_part_bytes;
  last_parts = left > part ? static_cast<int>((left + part - 1) / part) : 1;
  if (last_parts >= 2) {
    scan_in_parts(sink, last_parts, part);
  } else {
    scan_blocks(sink);
  }
  return sink.n;
}

void set_scan_parts(int threads, int64_t part_bytes) {
  scan_threads = threads;
  scan_part_bytes = part_bytes > 0 ? part_bytes : 1;
}

void set_scan_avx2(bool allowed) { avx2_allowed = allowed; }

int last_scan_parts() { return last_parts; }

bool header_line_follows(LogView& view, bool mid_line) {
  Sink sink{view.log, &view};
  sink.probe = true;
  if (!mid_line || scan_pieces_of_line(sink)) scan_blocks(sink);
  return sink.found;
}

namespace {

// The index by a scan of the whole log under the progress screen; 1 with the
// program's message when the log holds no message.
int16_t index_by_scan(LogView& view) {
  show_progress_screen();
  text_seek(view.log, 0);
  int n = scan_log(view);
  if (n == 0) {
    print_banner_message(text::kNoLogMessage);
    return 1;
  }
  view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
  if (settings.save == 1) write_index_file(view);
  return 0;
}

// The list opens on its first page (its last with the page setting), with no
// history and no key typed before.
void start_list(LogView& view) {
  view.cur_page = 0;
  view.cur_row = 0;
  view.history_depth = 0;
  if (settings.page == 1) view.cur_page = static_cast<int16_t>(view.last_index / lines_per_page);
  flush_keys();
}

}  // namespace

int16_t open_log(LogView& view) {
  set_filtered(view, 0);
  if (view.reopen == 0) {
    if (is_pattern(view.file_spec)) {
      if (select_log(view) != 0) {
        clear_screen();
        return 1;
      }
    } else {
      std::strcpy(view.log_path, view.file_spec);
    }
  }
  view.reopen = 0;
  if (!text_open(view.log, view.log_path)) {
    print_banner_message(text::kNoFileMessage);
    return 1;
  }
  clear_screen();
  set_color(15);
  view.log_stamp = text_stamp(view.log);
  // The cached entries the list does not show first are checked by the list
  // itself (confirm_index), with its first screen up.
  if (read_index_file_for_screen(view, lines_per_page) != 0 && index_by_scan(view) != 0) return 1;
  start_list(view);
  return 0;
}

int16_t confirm_index(LogView& view) {
  if (check_index_rest(view)) return 0;
  clear_screen();
  set_color(15);
  if (index_by_scan(view) != 0) return 1;
  start_list(view);
  return 2;
}
