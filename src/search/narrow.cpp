#include "search/narrow.h"

#include <cstring>

#include "frame/log_view.h"
#include "log/log_format.h"
#include "log/log_reader.h"
#include "log/text_loader.h"
#include "platform/text_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace search {

namespace {

constexpr size_t kBlockBytes = 1u << 20;       // the largest read
constexpr size_t kFirstReadBytes = 64u << 10;  // the first read after a jump: a message is mostly short
constexpr int kPollEveryEntries = 64;
constexpr uint8_t kCtrlZ = kCtrlZByte;

// One buffer for the whole run, untouched until the first search, with the
// text stream's margins (the quick pass too loads past the valid bytes).
alignas(64) uint8_t block_storage[TextStream::kMargin + kBlockBytes + TextStream::kSlack];
uint8_t* const block_buffer = block_storage + TextStream::kMargin;

// The bytes where the piece reader must look: line feed, carriage return,
// Ctrl-Z, and the forms of the needle's anchor character (a piece holding
// one may hold the text; a piece holding none cannot).
struct Stops {
  bool every_piece = false;  // no anchors: every piece is looked at
  Anchor anchors[4];
  int count = 0;
#if defined(__SSE2__)
  __m128i last[4];
  __m128i before[4];
  __m128i any_before[4];  // all ones for a form of one byte
#endif

  explicit Stops(const Needle& needle) {
    every_piece = needle.anchor_count == 0;
    count = needle.anchor_count;
    for (int k = 0; k < count; ++k) anchors[k] = needle.anchors[k];
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      // Unused slots repeat the line feed, which is looked for anyway.
      Anchor a = k < count ? anchors[k] : Anchor{0, '\n', false};
      last[k] = _mm_set1_epi8(static_cast<char>(a.last));
      before[k] = _mm_set1_epi8(static_cast<char>(a.before));
      any_before[k] = a.pair ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    }
#endif
  }

  bool is_stop(const uint8_t* p) const {
    uint8_t b = p[0];
    if (b == '\n' || b == '\r' || b == kCtrlZ) return true;
    for (int k = 0; k < count; ++k) {
      if (b == anchors[k].last && (!anchors[k].pair || p[-1] == anchors[k].before)) return true;
    }
    return false;
  }

  // The index of the first stop in p[0, len), or len. p may be read from one
  // byte before it up to 15 bytes past len (the buffer's margins).
  size_t find(const uint8_t* p, size_t len) const {
#if defined(__SSE2__)
    switch (count) {
      case 0: return find_forms<0>(p, len);
      case 1: return find_forms<1>(p, len);
      case 2: return find_forms<2>(p, len);
      case 3: return find_forms<3>(p, len);
      default: return find_forms<4>(p, len);
    }
#else
    size_t i = 0;
    while (i < len && !is_stop(p + i)) ++i;
    return i;
#endif
  }

#if defined(__SSE2__)
  template <int N>
  size_t find_forms(const uint8_t* p, size_t len) const {
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i lf_z = _mm_set1_epi8(0x1A);  // 0x0A and 0x1A differ in bit 4 only
    const __m128i cr = _mm_set1_epi8('\r');
    __m128i l[N > 0 ? N : 1], b[N > 0 ? N : 1], any[N > 0 ? N : 1];
    for (int k = 0; k < N; ++k) {
      l[k] = last[k];
      b[k] = before[k];
      any[k] = any_before[k];
    }
    for (size_t i = 0; i < len; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit4), lf_z), _mm_cmpeq_epi8(v, cr));
      if constexpr (N > 0) {
        __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        for (int k = 0; k < N; ++k) {
          hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v, l[k]), _mm_or_si128(_mm_cmpeq_epi8(prev, b[k]), any[k])));
        }
      }
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (len - i < 16) mask &= (1u << (len - i)) - 1u;
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    return len;
  }
#endif
};

bool text_in(const Needle& needle, const char* line, size_t n) {
  size_t start = 0, length = 0;
  return find_in_line(needle, line, n, start, length);
}

using Window = TextStream;

// A message read as the text loader keeps it (MessageWalk) and weighed as
// the reader shows it (ShownLines): its header line counts at once; a later
// piece that holds the text counts once the piece after it tells that the
// reader shows it.
struct Walk : MessageWalk {
  ShownLines shown;
  bool pending = false;  // the last kept piece holds the text, if it is shown
};

enum class Step { go_on, holds, ends };

// One piece, read and weighed as the text loader keeps it. With every_piece
// false (the quick pass) a kept piece is weighed for the end of what the
// reader shows only when its bytes may differ from the log's (a carriage
// return dropped from it: marked) or a piece before it holds the text; the
// quick pass looks at the others' bytes in the log when it needs to
// (bytes_hold_no_sentinel).
Step take_piece(Window& w, const Stops& stops, const Needle& needle, Walk& walk, bool every_piece) {
  char copy[kTextPieceBytes];
  TextPiece piece;
  // The end of the file, and the second boundary line, take the sentinel's
  // slot: the piece before them is not shown.
  if (!text_piece(w, stops, kTextPieceBytes, copy, piece)) return Step::ends;
  switch (walk.take(piece.text, static_cast<size_t>(piece.len))) {
    case Walk::drop: return Step::go_on;
    case Walk::end: return Step::ends;
    case Walk::keep: break;
  }
  const bool looked_at = piece.marked || stops.every_piece;
  const bool weighed = walk.kept > 0 && (every_piece || looked_at || walk.pending);
  const size_t n = looked_at || weighed ? strnlen(piece.text, static_cast<size_t>(piece.len)) : 0;
  if (weighed) {
    if (!walk.shown.next(piece.text, n)) return Step::ends;
    if (walk.pending) return Step::holds;
  }
  if (looked_at && text_in(needle, piece.text, n)) {
    if (walk.kept == 0) return Step::holds;  // the header line
    walk.pending = true;
  }
  // The last slot has no line after it: it is shown.
  if (++walk.kept == kMessagePieces) return walk.pending ? Step::holds : Step::ends;
  return Step::go_on;
}

// The message at offset read piece by piece as the text loader reads it;
// true once a piece the reader shows holds the text.
bool walk_message(Window& w, const Stops& stops, int64_t offset, const Needle& needle) {
  text_seek(w, offset);
  Walk walk;
  for (;;) {
    Step step = take_piece(w, stops, needle, walk, true);
    if (step != Step::go_on) return step == Step::holds;
  }
}

#if defined(__SSE2__)

// True when the window holds the log's bytes from `from` up to `to` and none
// of them holds the end sentinel's text. A plain line is its piece, so such
// lines hold no sentinel either.
bool bytes_hold_no_sentinel(const Window& w, int64_t from, int64_t to) {
  if (from < w.buffer_pos || to > w.buffer_pos + static_cast<int64_t>(w.end) || to < from) return false;
  return memmem(text_buffer(w) + (from - w.buffer_pos), static_cast<size_t>(to - from), kEndSentinel,
                sizeof kEndSentinel - 1) == nullptr;
}

// The quick pass over whole lines. Most lines of a message are plain: at
// most 79 bytes before their line feed (one piece), no carriage return but
// the one before the line feed, no Ctrl-Z, not starting with '=' (a boundary
// line) or '-' (a pager prompt), and holding neither form of the anchor
// followed by a form of the next character. Such a line is one kept piece
// that cannot hold the text, whatever else is in it. The quick pass looks at
// 64 bytes at a time for anything else, counting the plain lines as it goes,
// and reads the line where it finds something piece by piece as above.
constexpr size_t kChunk = 64;
constexpr size_t kChunkReach = kChunk + 2;  // the bytes a chunk's masks look at, from its start
constexpr size_t kPlainLine = 79;           // bytes before the line feed, at most

// The needle's forms as vectors: the anchor's (its last byte, and the byte
// before it for a pair) and the next character's (its first byte, and the
// second for a pair). A form of one byte matches whatever its other byte is.
struct QuickForms {
  __m128i last[4], before[4], any_before[4];
  __m128i first[4], second[4], any_second[4];

  explicit QuickForms(const Needle& needle) {
    for (int k = 0; k < 4; ++k) {
      Anchor a = k < needle.anchor_count ? needle.anchors[k] : Anchor{};
      last[k] = _mm_set1_epi8(static_cast<char>(a.last));
      before[k] = _mm_set1_epi8(static_cast<char>(a.before));
      any_before[k] = a.pair ? _mm_setzero_si128() : _mm_set1_epi8(-1);
      Anchor n = k < needle.next_count ? needle.next[k] : Anchor{};
      first[k] = _mm_set1_epi8(static_cast<char>(n.pair ? n.before : n.last));
      second[k] = _mm_set1_epi8(static_cast<char>(n.last));
      any_second[k] = n.pair ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    }
  }
};

struct ChunkMasks {
  uint64_t lf = 0;      // line feeds
  uint64_t events = 0;  // what makes a line other than plain (see below)
};

// The masks of p[0, 64); reads p[-1] up to p[65]. An event is a carriage
// return not followed by a line feed, a Ctrl-Z, a '=' or '-' just after a
// line feed, or the last byte of an anchor's form followed by a form of the
// next character. A = anchor forms, N = next character's forms (0: none).
template <int A, int N>
__attribute__((always_inline)) inline ChunkMasks chunk_masks(const QuickForms& f, const uint8_t* p) {
  const __m128i lf_v = _mm_set1_epi8('\n');
  const __m128i cr_v = _mm_set1_epi8('\r');
  const __m128i z_v = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i eq_dash = _mm_set1_epi8('=');  // '-' is '=' without bit 4
  ChunkMasks m;
  for (int q = 0; q < 4; ++q) {
    const uint8_t* s = p + 16 * q;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s - 1));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
    const __m128i lf = _mm_cmpeq_epi8(v, lf_v);
    __m128i ev = _mm_andnot_si128(_mm_cmpeq_epi8(v1, lf_v), _mm_cmpeq_epi8(v, cr_v));
    ev = _mm_or_si128(ev, _mm_cmpeq_epi8(v, z_v));
    ev = _mm_or_si128(ev, _mm_and_si128(_mm_cmpeq_epi8(prev, lf_v), _mm_cmpeq_epi8(_mm_or_si128(v, bit4), eq_dash)));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(v, f.last[0]), _mm_or_si128(_mm_cmpeq_epi8(prev, f.before[0]), f.any_before[0]));
    for (int k = 1; k < A; ++k) {
      hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v, f.last[k]),
                                            _mm_or_si128(_mm_cmpeq_epi8(prev, f.before[k]), f.any_before[k])));
    }
    if constexpr (N > 0) {
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
      __m128i then = _mm_and_si128(_mm_cmpeq_epi8(v1, f.first[0]), _mm_or_si128(_mm_cmpeq_epi8(v2, f.second[0]), f.any_second[0]));
      for (int k = 1; k < N; ++k) {
        then = _mm_or_si128(then, _mm_and_si128(_mm_cmpeq_epi8(v1, f.first[k]),
                                                _mm_or_si128(_mm_cmpeq_epi8(v2, f.second[k]), f.any_second[k])));
      }
      hit = _mm_and_si128(hit, then);
    }
    ev = _mm_or_si128(ev, hit);
    m.lf |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(lf))) << (16 * q);
    m.events |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(ev))) << (16 * q);
  }
  return m;
}

inline int count_bits(uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

// The same reading as walk_message, with the plain lines passed over in
// bulk: such a line is one kept piece that cannot hold the text.
template <int A, int N>
bool walk_message_quick(Window& w, const Stops& stops, const QuickForms& forms, int64_t offset, const Needle& needle) {
  text_seek(w, offset);
  Walk walk;
  const uint8_t* const data = text_buffer(w);
  for (;;) {
    // After a piece that holds the text, the next one decides.
    if (!walk.pending && w.end - w.begin >= kChunkReach) {
      // w.begin is a piece's start; `start` stays the start of the line the
      // chunk at c is in.
      size_t start = w.begin;
      size_t c = w.begin;
      // A piece that does not follow a line feed (after a long line's
      // piece, or the message's first) may start with '=' or '-' too.
      const uint8_t b0 = data[c];
      if (b0 == '=' || b0 == '-') goto piece_by_piece;
      while (w.end - c >= kChunkReach) {
        const ChunkMasks m = chunk_masks<A, N>(forms, data + c);
        const uint64_t before_event = m.events != 0 ? (m.events & (~m.events + 1)) - 1 : ~uint64_t{0};
        const uint64_t ended = m.lf & before_event;  // the lines ending before the first event
        if (ended != 0) {
          if (c + static_cast<size_t>(__builtin_ctzll(ended)) - start > kPlainLine) break;  // a long line
          const int lines = count_bits(ended);
          // The 700th piece ends before anything that could hold the text.
          if (walk.kept + lines >= kMessagePieces) return false;
          walk.kept += lines;
          start = c + static_cast<size_t>(64 - __builtin_clzll(ended));
        }
        if (m.events != 0) break;                    // in the line at `start`
        if (c + kChunk - start > kPlainLine) break;  // a long line
        c += kChunk;
      }
      text_skip(w, start - w.begin);
    }
  piece_by_piece:
    // The line at w.begin (or the window's last bytes) piece by piece.
    const bool was_pending = walk.pending;
    const int64_t piece_at = text_tell(w);
    Step step = take_piece(w, stops, needle, walk, false);
    // The plain lines passed over in bulk, and the pieces whose bytes are
    // the log's own, were not weighed for the end of what the reader shows.
    // Once a piece after the header line holds the text, they are: unless
    // the message's bytes before the piece are still in the window and none
    // of them holds the sentinel's text, the message is read again piece by
    // piece.
    if (walk.pending && !was_pending && !bytes_hold_no_sentinel(w, offset, piece_at)) {
      return walk_message(w, stops, offset, needle);
    }
    if (step != Step::go_on) return step == Step::holds;
  }
}

using QuickWalk = bool (*)(Window&, const Stops&, const QuickForms&, int64_t, const Needle&);

template <int A>
QuickWalk quick_walk_for(int next_count) {
  switch (next_count) {
    case 0: return walk_message_quick<A, 0>;
    case 1: return walk_message_quick<A, 1>;
    case 2: return walk_message_quick<A, 2>;
    case 3: return walk_message_quick<A, 3>;
    default: return walk_message_quick<A, 4>;
  }
}

QuickWalk quick_walk_for(const Needle& needle) {
  switch (needle.anchor_count) {
    case 0: return nullptr;
    case 1: return quick_walk_for<1>(needle.next_count);
    case 2: return quick_walk_for<2>(needle.next_count);
    case 3: return quick_walk_for<3>(needle.next_count);
    default: return quick_walk_for<4>(needle.next_count);
  }
}

#endif

#if defined(__SSE2__)

// The first of the raw bytes p[0, n) that holds a form of the anchor followed by a form of
// the next character, or a carriage return not followed by a line feed.
// p[-1] is read; the bytes from p[n] on are read too, and taken for what
// they are only when `more` (they are the log's next bytes), else a form or
// a carriage return near the end counts whatever follows it.
size_t first_candidate(const QuickForms& f, int anchors, int nexts, const uint8_t* p, size_t n, bool more) {
  const __m128i cr_v = _mm_set1_epi8('\r');
  const __m128i lf_v = _mm_set1_epi8('\n');
  const size_t sure = more ? n : (n > 2 ? n - 2 : 0);  // positions whose next two bytes are known
  for (size_t i = 0; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    __m128i anchor = _mm_setzero_si128();
    for (int k = 0; k < anchors; ++k) {
      anchor = _mm_or_si128(anchor, _mm_and_si128(_mm_cmpeq_epi8(v, f.last[k]),
                                                  _mm_or_si128(_mm_cmpeq_epi8(prev, f.before[k]), f.any_before[k])));
    }
    __m128i then = nexts == 0 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    for (int k = 0; k < nexts; ++k) {
      then = _mm_or_si128(then, _mm_and_si128(_mm_cmpeq_epi8(v1, f.first[k]),
                                              _mm_or_si128(_mm_cmpeq_epi8(v2, f.second[k]), f.any_second[k])));
    }
    const __m128i cr = _mm_cmpeq_epi8(v, cr_v);
    unsigned sure_mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_and_si128(anchor, then), _mm_andnot_si128(_mm_cmpeq_epi8(v1, lf_v), cr))));
    unsigned any_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(anchor, cr)));
    // Positions at or past `sure` count by their anchor or carriage return alone.
    unsigned in_sure = sure <= i ? 0u : sure - i >= 16 ? 0xFFFFu : (1u << (sure - i)) - 1u;
    unsigned in_n = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1u;
    const unsigned hits = (sure_mask & in_sure) | (any_mask & in_n & ~in_sure);
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  return n;
}

#if defined(__x86_64__)

// Whether the next character's form starts at p (p[0], and p[1] for a pair).
inline bool next_at(const Needle& needle, const uint8_t* p) {
  if (needle.next_count == 0) return true;
  for (int k = 0; k < needle.next_count; ++k) {
    const Anchor& n = needle.next[k];
    if (n.pair ? p[0] == n.before && p[1] == n.last : p[0] == n.last) return true;
  }
  return false;
}

// first_candidate with 64 bytes at a time: a block holding neither a form of
// the anchor nor a lone carriage return (nearly all of them) costs a compare
// or two for each form and one branch; the few positions that do are weighed
// one by one for the next character. S forms of one byte, then P of two.
template <int S, int P>
__attribute__((target("avx2"))) inline __m256i anchor_hits(const __m256i* last, const __m256i* before, __m256i v,
                                                            __m256i prev, __m256i hit) {
  for (int k = 0; k < S; ++k) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, last[k]));
  for (int k = S; k < S + P; ++k) {
    hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_cmpeq_epi8(v, last[k]), _mm256_cmpeq_epi8(prev, before[k])));
  }
  return hit;
}

template <int S, int P>
__attribute__((target("avx2"))) size_t first_candidate_avx2(const Needle& needle, const uint8_t* p, size_t n,
                                                            bool more) {
  __m256i last[4], before[4];
  int singles = 0, pairs = S;
  for (int k = 0; k < needle.anchor_count; ++k) {
    const Anchor& a = needle.anchors[k];
    const int slot = a.pair ? pairs++ : singles++;
    last[slot] = _mm256_set1_epi8(static_cast<char>(a.last));
    before[slot] = _mm256_set1_epi8(static_cast<char>(a.before));
  }
  const __m256i cr_v = _mm256_set1_epi8('\r');
  const __m256i lf_v = _mm256_set1_epi8('\n');
  const size_t sure = more ? n : (n > 2 ? n - 2 : 0);  // positions whose next two bytes are known
  size_t i = 0;
  // Whole blocks of 128 bytes that hold nothing, one test each.
  for (; i + 128 <= sure; i += 128) {
    __m256i any = _mm256_setzero_si256();
    for (size_t k = 0; k < 128; k += 32) {
      const uint8_t* q = p + i + k;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
      const __m256i lone = _mm256_andnot_si256(_mm256_cmpeq_epi8(v1, lf_v), _mm256_cmpeq_epi8(v, cr_v));
      any = _mm256_or_si256(any, anchor_hits<S, P>(last, before, v, prev, lone));
    }
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; i < n; i += 64) {
    uint64_t mask = 0;
    for (int h = 0; h < 2; ++h) {
      const uint8_t* q = p + i + 32 * h;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
      // Every line of a DOS log ends in a carriage return: only a lone one
      // counts, and near the end of what is known any one (below).
      const __m256i lone = _mm256_andnot_si256(_mm256_cmpeq_epi8(v1, lf_v), _mm256_cmpeq_epi8(v, cr_v));
      const __m256i hits = anchor_hits<S, P>(last, before, v, prev, lone);
      mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hits))) << (32 * h);
    }
    if (i + 64 > sure) {
      uint64_t any_cr = 0;
      for (size_t j = sure > i ? sure - i : 0; j < 64 && i + j < n; ++j) any_cr |= uint64_t{p[i + j] == '\r'} << j;
      mask |= any_cr;
    }
    if (n - i < 64) mask &= (uint64_t{1} << (n - i)) - 1u;
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      // Past `sure` an anchor or a carriage return counts alone.
      if (at >= sure || p[at] == '\r' || next_at(needle, p + at + 1)) return at;
    }
  }
  return n;
}

using CandidateFinder = size_t (*)(const Needle&, const uint8_t*, size_t, bool);

template <int S, int P>
CandidateFinder avx2_finder_of() {
  if constexpr (S + P >= 1 && S + P <= 4) {
    return first_candidate_avx2<S, P>;
  } else {
    return nullptr;
  }
}

template <int S>
CandidateFinder avx2_finder(int pairs) {
  switch (pairs) {
    case 0: return avx2_finder_of<S, 0>();
    case 1: return avx2_finder_of<S, 1>();
    case 2: return avx2_finder_of<S, 2>();
    case 3: return avx2_finder_of<S, 3>();
    default: return avx2_finder_of<S, 4>();
  }
}

bool avx2_allowed = true;

// The finder for the needle's forms, or null without AVX2 (or anchors).
CandidateFinder avx2_finder(const Needle& needle) {
  if (!avx2_allowed) return nullptr;
  int pairs = 0;
  for (int k = 0; k < needle.anchor_count; ++k) pairs += needle.anchors[k].pair ? 1 : 0;
  const int singles = needle.anchor_count - pairs;
  if (needle.anchor_count == 0 || !__builtin_cpu_supports("avx2")) return nullptr;
  switch (singles) {
    case 0: return avx2_finder<0>(pairs);
    case 1: return avx2_finder<1>(pairs);
    case 2: return avx2_finder<2>(pairs);
    case 3: return avx2_finder<3>(pairs);
    default: return avx2_finder<4>(pairs);
  }
}

#endif

#endif

// The reading to use: the quick pass needs an anchor to look for.
struct Reading {
  const Needle& needle;
  Stops stops;
#if defined(__SSE2__)
  QuickForms forms;
  QuickWalk quick;
#if defined(__x86_64__)
  CandidateFinder avx2 = nullptr;
  explicit Reading(const Needle& n) : needle(n), stops(n), forms(n), quick(quick_walk_for(n)), avx2(avx2_finder(n)) {}
#else
  explicit Reading(const Needle& n) : needle(n), stops(n), forms(n), quick(quick_walk_for(n)) {}
#endif

  // The first candidate of p[0, n), as first_candidate says it.
  size_t candidate(const uint8_t* p, size_t n, bool more) const {
#if defined(__x86_64__)
    if (avx2 != nullptr) return avx2(needle, p, n, more);
#endif
    return first_candidate(forms, needle.anchor_count, needle.next_count, p, n, more);
  }
#else
  explicit Reading(const Needle& n) : needle(n), stops(n) {}
#endif

  bool holds(Window& w, int64_t offset) const {
#if defined(__SSE2__)
    if (quick != nullptr) return quick(w, stops, forms, offset, needle);
#endif
    return walk_message(w, stops, offset, needle);
  }
};

}  // namespace

struct LogSearch::State {
  Reading reading;
  Window w;  // a stream beside the log's, reading into the caller's buffer
  char held[kTextPieceBytes + 1];  // a kept piece holding the text, until the next one tells it is shown
  int64_t boundary_at = -1;  // a header line weighed by may_hold last, or -1
  bool boundary_is = false;  // whether it counts as a boundary line
  State(const TextStream& log, const Needle& needle, uint8_t* buffer, size_t bytes) : reading(needle) {
    text_open_beside(w, log, buffer, bytes, bytes < kFirstReadBytes ? bytes : kFirstReadBytes);
  }
  ~State() { text_close(w); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

LogSearch::LogSearch(const TextStream& log, const Needle& needle, uint8_t* buffer, size_t buffer_bytes) {
  static_assert(sizeof(State) <= sizeof storage_ && alignof(State) <= 64);
  state_ = new (storage_) State(log, needle, buffer, buffer_bytes);
}

LogSearch::~LogSearch() { state_->~State(); }

bool LogSearch::holds(int64_t offset) {
  if (state_->reading.needle.count == 0) return false;
  return state_->reading.holds(state_->w, offset);
}

bool LogSearch::failed() const { return state_->w.failed; }

int LogSearch::reads() const { return state_->w.reads; }

namespace {

// The first piece at offset counts as a boundary line for the message walk.
bool boundary_at(Window& w, int64_t offset) {
  text_seek(w, offset);
  char copy[kTextPieceBytes];
  TextPiece piece;
  if (!text_piece(w, TextStops{}, kTextPieceBytes, copy, piece)) return false;
  MessageWalk walk;
  return walk.take(piece.text, static_cast<size_t>(piece.len)) == MessageWalk::keep && walk.boundaries == 1;
}

#if defined(__SSE2__)
// The line that holds data[at], starting at data[line] (after the last line
// feed from `first` on, else at `first`), weighed by its raw bytes up to
// `valid`: false when the message may hold the text by it (the line is not
// whole there, is longer than one piece, holds a carriage return the reader
// drops, or holds the text); true when it is a plain line without the text,
// its line feed at data[line_end].
bool plain_line_without_text(const Needle& needle, const uint8_t* data, size_t first, size_t at, size_t valid,
                             size_t& line, size_t& line_end) {
  const void* lf_before = at > first ? memrchr(data + first, '\n', at - first) : nullptr;
  line = lf_before != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf_before) - data) + 1 : first;
  const void* lf = memchr(data + at, '\n', valid - at);
  if (lf == nullptr) return false;
  line_end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - data);
  size_t len = line_end - line;
  if (len > 0 && data[line_end - 1] == '\r') --len;
  if (len > kPlainLine || memchr(data + line, '\r', len) != nullptr) return false;
  return !text_in(needle, reinterpret_cast<const char*>(data + line), strnlen(reinterpret_cast<const char*>(data + line), len));
}
#endif

}  // namespace

bool LogSearch::may_hold(int64_t from, int64_t to) {
#if defined(__SSE2__)
  const Needle& needle = state_->reading.needle;
  Window& w = state_->w;
  if (needle.anchor_count == 0 || to <= from) return true;
  if (!boundary_at(w, from)) return true;
  // The bytes from the header line up to the next one, a window at a time.
  text_seek(w, from);
  uint8_t last = 0;
  while (text_tell(w) < to) {
    if (w.begin == w.end && !text_refill(w)) return true;  // the file ended or failed before `to`
    const uint8_t* const data = text_buffer(w);
    const size_t end = to - w.buffer_pos < static_cast<int64_t>(w.end) ? static_cast<size_t>(to - w.buffer_pos) : w.end;
    size_t at = w.begin;
    for (;;) {
      at += state_->reading.candidate(data + at, end - at, end < w.end);
      if (at >= end) break;
      // A line of one piece (a plain line) holds the text or not as its raw
      // bytes do; any other line, a carriage return the reader drops, or a
      // line not whole in the window: the message may hold it.
      if (data[at] == '\r' && (at + 1 >= w.end || data[at + 1] != '\n')) return true;
      size_t line = 0;
      size_t line_end = 0;
      if (!plain_line_without_text(needle, data, w.begin, at, w.end, line, line_end)) return true;
      // A line that starts where the window does, not at a known line start,
      // may have begun before it.
      if (line == w.begin && w.buffer_pos + static_cast<int64_t>(w.begin) != from) return true;
      at = line_end + 1;
      if (at >= end) break;
    }
    last = data[end - 1];
    text_skip(w, end - w.begin);
  }
  // The next header line must start a line (the walk's pieces then start
  // there) and be a boundary line.
  return last != '\n' || !boundary_at(w, to);
#else
  (void)from;
  (void)to;
  return true;
#endif
}

#if defined(__SSE2__)

namespace {

// boundary_at over bytes that stand in a buffer, data[0, valid) (the bytes
// after them not known): false also when the piece at `at` reaches their end.
bool boundary_in(const uint8_t* data, size_t at, size_t valid) {
  TextSpan span{data, at, valid};
  char copy[kTextPieceBytes];
  TextPiece piece;
  if (cut_text_piece<TextStops, false>(span, TextStops{}, kTextPieceBytes, copy, piece) != PieceEnd::more) return false;
  MessageWalk walk;
  return walk.take(piece.text, static_cast<size_t>(piece.len)) == MessageWalk::keep && walk.boundaries == 1;
}

// Whether the text's characters from its anchor on can stand from the form
// of the anchor whose last byte is data[at], the bytes known up to `valid`.
// A match in any piece of the line that holds the anchor there starts its
// anchor on a character of its own, and a character reads the same wherever
// the reading started: without them it holds none. True also when the bytes
// they would take are not all known.
bool rest_follows(const Needle& needle, const uint8_t* data, size_t at, size_t valid) {
  const size_t rest = static_cast<size_t>(needle.count - needle.anchor_unit);
  for (int k = 0; k < needle.anchor_count; ++k) {
    const Anchor& a = needle.anchors[k];
    if (data[at] != a.last || (a.pair && data[at - 1] != a.before)) continue;  // data[-1] is readable
    const uint8_t* start = data + at - (a.pair ? 1 : 0);
    if (static_cast<size_t>(data + valid - start) < 2 * rest) return true;
    if (match_rest_at(needle, needle.anchor_unit, start, data + valid) > 0) return true;
  }
  return false;
}

// may_hold over the bytes data[from, to) of a buffer holding the log's
// bytes data[0, valid) (data[-1] readable, as are the slack bytes after a
// stream's buffer): the same weighing, with one window that holds them all.
bool may_hold_in(const Reading& reading, const uint8_t* data, size_t from, size_t to, size_t valid,
                 const bool* from_is_boundary, int& to_is_boundary) {
  const Needle& needle = reading.needle;
  to_is_boundary = -1;
  if (!(from_is_boundary != nullptr ? *from_is_boundary : boundary_in(data, from, valid))) return true;
  size_t at = from;
  while (at < to) {
    at += reading.candidate(data + at, to - at, to < valid);
    if (at >= to) break;
    if (data[at] == '\r') {
      if (at + 1 >= valid || data[at + 1] != '\n') return true;
    } else if (!rest_follows(needle, data, at, valid)) {
      ++at;
      continue;
    }
    // `from` starts a line: the line holding `at` starts in the message.
    size_t line = 0;
    size_t line_end = 0;
    if (!plain_line_without_text(needle, data, from, at, valid, line, line_end)) return true;
    at = line_end + 1;
  }
  if (data[to - 1] != '\n') return true;
  to_is_boundary = boundary_in(data, to, valid) ? 1 : 0;
  return to_is_boundary == 0;
}

}  // namespace

#endif

bool LogSearch::may_hold(int64_t from, int64_t to, const TextStream& near) {
#if defined(__SSE2__)
  if (state_->reading.needle.anchor_count == 0 || to <= from) return true;
  if (from < near.buffer_pos || to > near.buffer_pos + static_cast<int64_t>(near.end)) return may_hold(from, to);
  // The next header line weighed here is mostly the next message's own.
  State& st = *state_;
  const bool* known = st.boundary_at == from ? &st.boundary_is : nullptr;
  int to_is_boundary = -1;  // not weighed
  const bool may = may_hold_in(st.reading, text_buffer(near), static_cast<size_t>(from - near.buffer_pos),
                               static_cast<size_t>(to - near.buffer_pos), near.end, known, to_is_boundary);
  st.boundary_at = to_is_boundary >= 0 ? to : -1;
  st.boundary_is = to_is_boundary == 1;
  return may;
#else
  (void)near;
  return may_hold(from, to);
#endif
}

// The walk of take_piece, going on after the first line that holds the text
// to give every one of them.
int LogSearch::matching_lines(int64_t offset, void (*line)(void*, const char*, size_t), void* context) {
  const Needle& needle = state_->reading.needle;
  const Stops& stops = state_->reading.stops;
  if (needle.count == 0) return 0;
  Window& w = state_->w;
  char* held = state_->held;
  size_t held_n = 0;
  int found = 0;
  text_seek(w, offset);
  Walk walk;
  for (;;) {
    char copy[kTextPieceBytes];
    TextPiece piece;
    if (!text_piece(w, stops, kTextPieceBytes, copy, piece)) break;
    const Walk::Take take = walk.take(piece.text, static_cast<size_t>(piece.len));
    if (take == Walk::drop) continue;
    if (take == Walk::end) break;
    const size_t n = strnlen(piece.text, static_cast<size_t>(piece.len));
    if (walk.kept > 0) {
      if (!walk.shown.next(piece.text, n)) break;
      if (walk.pending) {
        line(context, held, held_n);
        ++found;
        walk.pending = false;
      }
    }
    // As in take_piece: a piece that holds no form of the anchor, nor a
    // dropped carriage return, cannot hold the text.
    if ((piece.marked || stops.every_piece) && text_in(needle, piece.text, n)) {
      if (walk.kept == 0) {
        line(context, piece.text, n);
        ++found;
      } else {
        std::memcpy(held, piece.text, n);
        held_n = n;
        walk.pending = true;
      }
    }
    if (++walk.kept == kMessagePieces) {
      if (walk.pending) {
        line(context, held, held_n);
        ++found;
      }
      break;
    }
  }
  return found;
}

int mark_matching_entries(LogView& view, const Needle& needle, uint8_t* keep, const SearchWatch& watch) {
  const int total = view.last_index + 1;
  if (total <= 0 || needle.count == 0) return 0;
  LogSearch search(view.log, needle, block_buffer, kBlockBytes);
  int marked = 0;
  int polled_reads = -1;
  for (int i = 0; i < total; ++i) {
    if (watch.poll != nullptr && (i % kPollEveryEntries == 0 || search.reads() != polled_reads)) {
      polled_reads = search.reads();
      if (!watch.poll(watch.context, i, total)) return -1;
    }
    keep[i] = search.holds(view.offsets[i]) ? 1 : 0;
    if (search.failed()) return -1;
    marked += keep[i];
  }
  return marked;
}

void set_search_avx2(bool allowed) {
#if defined(__x86_64__)
  avx2_allowed = allowed;
#else
  (void)allowed;
#endif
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

int find_line_from(const LogView& view, const Needle& needle, int from, int line_count) {
  if (from < 0) from = 0;
  if (line_count > kLineSlots) line_count = kLineSlots;
  // The header line, and the lines the reader shows after it.
  if (from == 0 && line_count > 0 && text_in(needle, view.lines[0], strnlen(view.lines[0], kLineBytes))) return 0;
  const int shown_end = shown_lines_end(view, 0, line_count);
  for (int k = from > 1 ? from : 1; k < shown_end; ++k) {
    const char* line = view.lines[k];
    if (text_in(needle, line, strnlen(line, kLineBytes))) return k;
  }
  return -1;
}

int find_line_before(const LogView& view, const Needle& needle, int before, int line_count) {
  if (line_count > kLineSlots) line_count = kLineSlots;
  const int shown_end = shown_lines_end(view, 0, line_count);
  if (before > shown_end) before = shown_end;
  // The lines the reader shows, then the header line.
  for (int k = before - 1; k >= 1; --k) {
    const char* line = view.lines[k];
    if (text_in(needle, line, strnlen(line, kLineBytes))) return k;
  }
  if (before > 0 && line_count > 0 && text_in(needle, view.lines[0], strnlen(view.lines[0], kLineBytes))) return 0;
  return -1;
}

}  // namespace search
