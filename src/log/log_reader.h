// Reading a log by its format's rules in large blocks: the block reader (the
// log read forward at named offsets into a buffer of the caller's), the piece
// reader over it (the pieces text_read returns, found with a stop finder the
// caller chooses), and the message walk (which pieces of a message the reader
// shows, and where the message ends), which the text loader, the search and
// the export share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log/log_format.h"
#include "platform/text_stream.h"

// A block buffer's margins: the reader keeps the byte before each block at
// data[-1] (so that a form of two bytes across two reads is seen), and a stop
// finder may load up to kBlockSlack bytes past the valid ones.
constexpr size_t kBlockMargin = 16;
constexpr size_t kBlockSlack = 64;

// A window of the log, read forward: each read after the first of a run is
// twice as large, up to the whole buffer. The buffer (data, capacity bytes)
// has kBlockMargin bytes in front of it and kBlockSlack after it.
struct LogBlocks {
  const TextStream& log;
  uint8_t* const data;
  const size_t capacity;
  const size_t first_read;  // the first read after a jump
  int64_t base = 0;         // file offset of data[0]
  size_t len = 0;
  size_t cur = 0;
  size_t next_read;
  bool at_end = false;
  bool failed = false;  // a read of the log failed; nothing after it is known
  int reads = 0;

  LogBlocks(const TextStream& s, uint8_t* buffer, size_t buffer_bytes, size_t first)
      : log(s), data(buffer), capacity(buffer_bytes), first_read(first), next_read(first) {}

  int64_t tell() const { return base + static_cast<int64_t>(cur); }

  void seek(int64_t pos) {
    if (reads > 0 && pos >= base && pos <= base + static_cast<int64_t>(len)) {
      cur = static_cast<size_t>(pos - base);
      return;
    }
    base = pos;
    len = cur = 0;
    data[-1] = 0;
    next_read = first_read;
    at_end = false;
  }

  // The window moves on past what was read; false at the end of the file
  // and when the read failed (failed tells which).
  bool refill();
};

// A line piece: its bytes stay in the block buffer where they stand whole;
// they are copied out only when a read or a dropped carriage return splits
// them.
struct LogPiece {
  char copy[kScanPieceBytes + 1];
  const char* text = nullptr;  // the piece's bytes, without its line feed
  int len = 0;
  bool marked = false;    // a stop of the finder's own stood in it, or a carriage return was dropped from it
  bool line_end = false;  // it ended after its line feed
};

// The stop finder of plain reading: the bytes a piece cannot simply be
// copied over (line feed, carriage return, Ctrl-Z). A finder of more stops
// (the search's) has the same find: the index of the first stop in
// p[0, len), or len, reading p[-1] up to 15 bytes past len. Every stop it
// finds besides these three is kept in the piece and marks it.
struct LineStops {
  size_t find(const uint8_t* p, size_t len) const {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i lf_z = _mm_set1_epi8(0x1A);  // 0x0A and 0x1A differ in bit 4 only
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i < len; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit4), lf_z), _mm_cmpeq_epi8(v, cr));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (len - i < 16) mask &= (1u << (len - i)) - 1u;
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    return len;
#else
    while (i < len && p[i] != '\n' && p[i] != '\r' && p[i] != kCtrlZByte) ++i;
    return i;
#endif
  }
};

// The next piece as text_read(…, max_bytes) returns it: carriage returns dropped, ending after its line feed.
// False when the read met the end of the file (a Ctrl-Z ends it too, and a
// failed read): the piece then holds what was read before it, which the
// loader keeps not, while the scan still looks at it.
template <int max_bytes, class Stops>
bool read_log_piece(LogBlocks& w, const Stops& stops, LogPiece& piece) {
  static_assert(max_bytes <= kScanPieceBytes);
  int len = 0;
  bool copying = false;
  const uint8_t* start = w.data + w.cur;
  piece.marked = false;
  piece.line_end = false;
  auto start_copying = [&] {
    if (!copying) std::memcpy(piece.copy, start, static_cast<size_t>(len));
    copying = true;
  };
  bool more = true;
  while (len < max_bytes) {
    if (w.cur == w.len) {
      start_copying();
      if (!w.refill()) {
        more = false;
        break;
      }
    }
    const uint8_t* p = w.data + w.cur;
    size_t avail = w.len - w.cur;
    size_t room = static_cast<size_t>(max_bytes - len);
    size_t look = avail < room ? avail : room;
    size_t k = stops.find(p, look);
    if (copying) std::memcpy(piece.copy + len, p, k);
    len += static_cast<int>(k);
    w.cur += k;
    if (k == look) continue;
    uint8_t b = p[k];
    ++w.cur;
    if (b == '\n') {
      piece.line_end = true;
      break;
    }
    if (b == '\r') {
      if (w.cur < w.len && w.data[w.cur] == '\n') {
        ++w.cur;  // the usual line end
        piece.line_end = true;
        break;
      }
      // Dropped. One inside a line may split a form of two bytes, which a
      // quick pass over the block would not see.
      start_copying();
      piece.marked = true;
      continue;
    }
    if (b == kCtrlZByte) {
      more = false;  // the file ends here
      break;
    }
    if (copying) piece.copy[len] = static_cast<char>(b);  // a stop of the finder's own
    ++len;
    piece.marked = true;
  }
  piece.text = copying ? piece.copy : reinterpret_cast<const char*>(start);
  piece.len = len;
  return more;
}

// A message read piece by piece from its header line: pager prompts are
// dropped without taking a place, and the second boundary line met (its own
// header line counted) ends it, as does the end of the file. The loader keeps
// at most kMessagePieces pieces of it.
struct MessageWalk {
  int kept = 0;
  int boundaries = 0;

  enum Take { keep, drop, end };
  // A piece of n bytes: those up to its first zero byte count, its line feed
  // or not, as in the zero-terminated slot the loader fills.
  Take take(const char* piece, size_t n) {
    if (n == 0) return keep;
    if (piece[0] == '-' && holds_pager_text(piece, strnlen(piece, n))) return drop;
    if (piece[0] == '=' && holds(piece, strnlen(piece, n), kMarkBoundary, sizeof kMarkBoundary - 1) && ++boundaries == 2) {
      return end;
    }
    return keep;
  }
  // The same on a zero-terminated piece.
  Take take(const char* piece) {
    if (is_pager_prompt(piece)) return drop;
    if (is_boundary_line(piece) && ++boundaries == 2) return end;
    return keep;
  }

 private:
  static bool holds(const char* text, size_t n, const char* what, size_t what_n) {
    return memmem(text, n, what, what_n) != nullptr;
  }
  static bool holds_pager_text(const char* text, size_t n);
};
