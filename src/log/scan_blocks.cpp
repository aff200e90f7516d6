// The block scan: whole buffers of lines looked at with two passes, one for
// the bytes it cannot step over (a lone carriage return, Ctrl-Z), one for the
// '=' bytes where a piece can begin; AVX2 where the processor has it, SSE2
// otherwise. Lines it cannot step over go piece by piece, as the reader
// reads them.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "log/log_format.h"
#include "log/scan_log.h"
#include "log/scan_sink.h"
#include "platform/text_stream.h"

namespace scan_detail {

namespace {
constexpr int kPiece = kScanPieceBytes;
constexpr unsigned char kCtrlZ = kCtrlZByte;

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

// One more entry for a header piece at position; false when the index is full.
// The watch is told as each entry is added to the index.
bool add_entry(Sink& sink, const char* piece, int64_t position) {
  if (sink.probe) {
    sink.found = true;
    return false;
  }
  if (sink.on_header != nullptr) return sink.on_header(sink.header_context, position, piece);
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
  tell_count(sink);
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
// stopped, or the offsets leave 32 bits).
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
    if (position > INT32_MAX && sink.on_header == nullptr) {
      sink.beyond_offsets = true;
      return false;
    }
    // The piece from `at` as the reader reads it, cut from the lines where
    // they stand in the stream's buffer (they end at data[size]).
    TextSpan lines{data, at, size};
    TextPiece cut;
    cut_text_piece<TextStops, true>(lines, TextStops{}, kPiece, piece, cut);
    text_piece_stored(cut, piece);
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

}  // namespace

// For lines with an irregular byte and lines longer than the buffer.
bool scan_pieces_of_line(Sink& sink) {
  char piece[kPiece + 1];
  TextStream& log = sink.log;
  for (;;) {
    int64_t position = text_tell(log);
    int got = text_read(log, piece, kPiece);
    if (got == 0) return false;
    // A piece that 32-bit offsets cannot reach (the end of the file there is
    // no such piece), unless every header line is wanted.
    if (position > INT32_MAX && sink.on_header == nullptr) {
      sink.beyond_offsets = true;
      return false;
    }
    if (is_header_line(piece) && !add_entry(sink, piece, position)) return false;
    if (!keep_going(sink)) return false;
    if (piece[got - 1] == '\n') return true;
  }
}

void scan_blocks(Sink& sink) {
  TextStream& log = sink.log;
  for (;;) {
    TextLines lines = text_lines(log);
    if (lines.pos >= sink.stop_at) {
      sink.reached = true;
      break;
    }
    if (lines.size == 0) {
      if (!lines.long_line) {
        sink.reached = sink.stop_at == INT64_MAX && !log.ctrl_z;
        break;
      }
      if (!scan_pieces_of_line(sink)) break;
      continue;
    }
    if (lines.pos > INT32_MAX && sink.on_header == nullptr) {
      sink.beyond_offsets = true;
      break;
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

bool keep_going(Sink& sink) {
  if (sink.chunk != nullptr) return !sink.chunk->cancel->load(std::memory_order_relaxed);
  if (sink.watch == nullptr) return true;
  const ScanWatch& watch = *sink.watch;
  if (watch.keep_going == nullptr || watch.keep_going(watch.context, sink.n)) return true;
  sink.stopped = true;
  return false;
}

void tell_count(Sink& sink) {
  if (sink.watch == nullptr) return;
  const ScanWatch& watch = *sink.watch;
  if (watch.counted != nullptr) watch.counted(watch.context, sink.n);
}

void allow_avx2(bool allowed) { avx2_allowed = allowed; }

}  // namespace scan_detail
