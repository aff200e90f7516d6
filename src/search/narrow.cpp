#include "search/narrow.h"

#include <cstring>

#include "frame/log_view.h"
#include "log/log_format.h"
#include "platform/text_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace search {

namespace {

constexpr size_t kBlockBytes = 1u << 20;       // the largest read
constexpr size_t kFirstReadBytes = 64u << 10;  // the first read after a jump: a message is mostly short
constexpr size_t kSlackBytes = 64;             // the quick pass may load past the valid bytes
constexpr int kPieceBytes = 80;                // a line piece, as the text loader reads it
constexpr int kPollEveryEntries = 64;
constexpr uint8_t kCtrlZ = 0x1A;

// One buffer for the whole run, untouched until the first search.
alignas(64) uint8_t block_buffer[kBlockBytes + kSlackBytes];

// The bytes where the piece reader must look: line feed, carriage return,
// Ctrl-Z, and the needle's anchor bytes (a piece holding one may hold the
// text; a piece holding none cannot).
struct Stops {
  bool every_piece = false;  // no anchors: every piece is looked at
  bool table[256] = {};
#if defined(__SSE2__)
  __m128i anchor[4];
#endif

  explicit Stops(const Needle& needle) {
    table['\n'] = table['\r'] = table[kCtrlZ] = true;
    every_piece = needle.anchor_count == 0;
    for (int k = 0; k < needle.anchor_count; ++k) table[needle.anchors[k]] = true;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      // Unused slots repeat the line feed, which is looked for anyway.
      uint8_t b = k < needle.anchor_count ? needle.anchors[k] : '\n';
      anchor[k] = _mm_set1_epi8(static_cast<char>(b));
    }
#endif
  }

  // The index of the first stop byte in p[0, len), or len. p may be read up
  // to 15 bytes past len (the buffer's slack).
  size_t find(const uint8_t* p, size_t len) const {
#if defined(__SSE2__)
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i lf_z = _mm_set1_epi8(0x1A);  // 0x0A and 0x1A differ in bit 4 only
    const __m128i cr = _mm_set1_epi8('\r');
    for (size_t i = 0; i < len; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit4), lf_z), _mm_cmpeq_epi8(v, cr));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, anchor[0]), _mm_cmpeq_epi8(v, anchor[1])));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, anchor[2]), _mm_cmpeq_epi8(v, anchor[3])));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (len - i < 16) mask &= (1u << (len - i)) - 1u;
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    return len;
#else
    size_t i = 0;
    while (i < len && !table[p[i]]) ++i;
    return i;
#endif
  }
};

// A window of the log in the block buffer, read forward: each read after
// the first of a run is twice as large, up to the whole buffer.
struct Window {
  const TextStream& log;
  int64_t base = 0;  // file offset of block_buffer[0]
  size_t len = 0;
  size_t cur = 0;
  size_t next_read = kFirstReadBytes;
  bool at_end = false;
  int reads = 0;

  explicit Window(const TextStream& s) : log(s) {}

  void seek(int64_t pos) {
    if (reads > 0 && pos >= base && pos <= base + static_cast<int64_t>(len)) {
      cur = static_cast<size_t>(pos - base);
      return;
    }
    base = pos;
    len = cur = 0;
    next_read = kFirstReadBytes;
    at_end = false;
  }

  // The window moves on past what was read; false at the end of the file.
  bool refill() {
    if (at_end) return false;
    base += static_cast<int64_t>(len);
    cur = 0;
    len = text_read_at(log, base, block_buffer, next_read);
    ++reads;
    if (len < next_read) at_end = true;
    next_read = next_read * 2 > kBlockBytes ? kBlockBytes : next_read * 2;
    return len > 0;
  }
};

struct Piece {
  char text[kLineBytes];
  int len = 0;
  bool candidate = false;
};

// The next line piece as the text loader reads it: at most 80 bytes, carriage
// returns dropped, ending after its line feed. False when the read met the
// end of the file (a Ctrl-Z ends it too): the loader keeps no such piece.
bool read_piece(Window& w, const Stops& stops, Piece& piece) {
  piece.len = 0;
  piece.candidate = false;
  while (piece.len < kPieceBytes) {
    if (w.cur == w.len && !w.refill()) return false;
    const uint8_t* p = block_buffer + w.cur;
    size_t avail = w.len - w.cur;
    size_t room = static_cast<size_t>(kPieceBytes - piece.len);
    size_t look = avail < room ? avail : room;
    size_t k = stops.find(p, look);
    std::memcpy(piece.text + piece.len, p, k);
    piece.len += static_cast<int>(k);
    w.cur += k;
    if (k == look) continue;
    uint8_t b = p[k];
    ++w.cur;
    if (b == '\n') {
      piece.text[piece.len++] = '\n';
      break;
    }
    if (b == '\r') continue;  // dropped
    if (b == kCtrlZ) return false;
    piece.text[piece.len++] = static_cast<char>(b);  // an anchor byte
    piece.candidate = true;
  }
  piece.text[piece.len] = 0;
  return true;
}

bool text_in(const Needle& needle, const char* line, size_t n) {
  size_t start = 0, length = 0;
  return find_in_line(needle, line, n, start, length);
}

// The message at offset read piece by piece as the text loader reads it;
// true at the first piece that holds the text.
bool walk_message(Window& w, const Stops& stops, int64_t offset, const Needle& needle) {
  w.seek(offset);
  int boundaries = 0;
  Piece piece;
  for (int slots = 0; slots < kLineSlots;) {
    if (!read_piece(w, stops, piece)) return false;
    if (is_pager_prompt(piece.text)) continue;
    if (piece.len > 0 && piece.text[piece.len - 1] == '\n') piece.text[--piece.len] = 0;
    if (is_boundary_line(piece.text) && ++boundaries == 2) return false;
    if (piece.candidate || stops.every_piece) {
      if (text_in(needle, piece.text, strnlen(piece.text, static_cast<size_t>(piece.len)))) return true;
    }
    ++slots;
  }
  return false;
}

}  // namespace

int mark_matching_entries(LogView& view, const Needle& needle, uint8_t* keep, const SearchWatch& watch) {
  const int total = view.last_index + 1;
  if (total <= 0 || needle.count == 0) return 0;
  const Stops stops(needle);
  Window w(view.log);
  int marked = 0;
  int polled_reads = -1;
  for (int i = 0; i < total; ++i) {
    if (watch.poll != nullptr && (i % kPollEveryEntries == 0 || w.reads != polled_reads)) {
      polled_reads = w.reads;
      if (!watch.poll(watch.context, i, total)) return -1;
    }
    keep[i] = walk_message(w, stops, view.offsets[i], needle) ? 1 : 0;
    marked += keep[i];
  }
  return marked;
}

void keep_marked_entries(LogView& view, const uint8_t* keep) {
  int kept = 0;
  for (int i = 0; i <= view.last_index; ++i) {
    if (keep[i] == 0) continue;
    view.offsets[kept] = view.offsets[i];
    view.numbers[kept] = view.numbers[i];
    ++kept;
  }
  view.last_index = static_cast<int16_t>(kept - 1);
}

bool message_holds(LogView& view, int64_t offset, const Needle& needle) {
  if (needle.count == 0) return false;
  const Stops stops(needle);
  Window w(view.log);
  return walk_message(w, stops, offset, needle);
}

int find_line_from(const LogView& view, const Needle& needle, int from, int line_count) {
  if (from < 0) from = 0;
  for (int k = from; k < line_count && k < kLineSlots; ++k) {
    const char* line = view.lines[k];
    if (text_in(needle, line, strnlen(line, kLineBytes))) return k;
  }
  return -1;
}

}  // namespace search
