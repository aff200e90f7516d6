// DOS-style text streams over POSIX files.
//
// Reading: carriage returns are dropped, a line ends after its line feed, a
// Ctrl-Z byte ends the file, and positions are raw byte offsets into the file
// as stored (carriage returns counted), so seeking to a position taken before a
// read yields the same piece again.
//
// Writing: every '\n' is stored as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct DosStamp {
  uint16_t time = 0;  // hour << 11 | minute << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Ctrl-Z: the file ends at it; nothing after it exists.
constexpr unsigned char kTextEndByte = 0x1A;

// The stream reads the file forward in blocks at named offsets (pread) into
// its buffer: whole buffers from its start; after a seek out of the buffer a
// small block first (first_read bytes: what follows a seek is mostly a few
// lines), then kBufferSize bytes, each later read twice the one before, up to
// the capacity. The buffer has kMargin bytes in front of it, of which
// buffer[-1] holds the byte of the file before buffer[0] (0 after a seek out
// of the buffer), so that a form of two bytes across two reads is seen, and
// kSlack bytes after it, so that a stop finder may load past the valid bytes.
struct TextStream {
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kMargin = 64;  // a whole cache line, so that the buffer starts one
  static constexpr size_t kSlack = 64;
  static constexpr size_t kFirstRead = 4096;
  int fd = -1;
  int open_error = 0;       // why the last text_open failed (see text_open_failure)
  bool borrowed = false;    // fd belongs to another stream (text_open_beside)
  size_t capacity = kBufferSize;  // of buffer, in use: reads fill no more
  size_t first_read = kFirstRead;  // the first read after a seek out of the buffer
  size_t next_read = kBufferSize;  // the size of the next refill
  bool eof = false;         // the last read met the end of the file
  bool ctrl_z = false;      // a Ctrl-Z byte was met: nothing after it exists
  bool failed = false;      // a read of the file failed since it was opened
  int reads = 0;            // reads of the file since it was opened
  int64_t buffer_pos = 0;   // file offset of buffer[0]
  size_t begin = 0;         // next unread byte in buffer
  size_t end = 0;           // bytes valid in buffer
  unsigned char* outer = nullptr;  // a buffer of the caller's in place of the stream's own
  alignas(64) unsigned char own[kMargin + kBufferSize + kSlack];
};

// The stream's buffer: the file's bytes from buffer_pos, valid in [0, end).
inline unsigned char* text_buffer(TextStream& s) { return s.outer != nullptr ? s.outer : s.own + TextStream::kMargin; }
inline const unsigned char* text_buffer(const TextStream& s) {
  return s.outer != nullptr ? s.outer : s.own + TextStream::kMargin;
}

// Opens a regular file for reading. Directories, FIFOs, sockets and devices
// are refused (false) without being opened: the log is seeked in and must
// never block, and opening some devices has effects.
bool text_open(TextStream& s, const char* path);
// Why the last text_open of s failed, as the system says it in English
// ("Permission denied", "Is a directory", "Too many open files"; "Not a
// regular file" for a FIFO, a socket or a device). Null when it did not fail,
// and when nothing stands at the path.
const char* text_open_failure(const TextStream& s);
// A second reader of the file open in s, through the same descriptor, at
// offset 0 (text_seek moves it), using `capacity` bytes of its buffer (at
// least 4096, at most kBufferSize; the rest of it is never written, so that
// its memory is not taken). Every read names its offset (pread), so the two
// streams, also in different threads, do not disturb each other. Closing the
// reader leaves s open; the reader must be closed before s is.
void text_open_beside(TextStream& reader, const TextStream& s, size_t capacity = TextStream::kBufferSize);
// The same, reading into a buffer of the caller's of any capacity (with
// TextStream::kMargin bytes in front of it and kSlack after it), the first
// read and the first after a seek out of it first_read bytes: for a reader
// that goes far through the file in large blocks.
void text_open_beside(TextStream& reader, const TextStream& s, unsigned char* buffer, size_t capacity,
                      size_t first_read);
// The size of the open file in bytes, as it is now (0 when unknown).
int64_t text_size(const TextStream& s);
// True when both streams are open on the same file (device and inode).
bool text_same_file(const TextStream& a, const TextStream& b);
// True when path names the file open in s: the path itself (another name, a
// hard link, included) or the file a link standing at the path leads to.
bool text_is_at(const TextStream& s, const char* path);
bool text_is_open(const TextStream& s);
void text_close(TextStream& s);

// Reads the next piece of a line: text up to and including the line feed, but
// at most max_bytes bytes. buf must hold max_bytes + 1 bytes; it is always
// zero-terminated. Returns the number of bytes stored (0 when nothing was
// left). Like fgets, sets the end-of-file state when the read met the end,
// whether or not it returned text; a read that stops because the buffer is
// full does not look further, so it never sets it. (text_piece with the plain
// stop finder, the piece stored with its line feed.)
int text_read(TextStream& s, char* buf, int max_bytes);
inline bool text_eof(const TextStream& s) { return s.eof; }

// The piece reader. A piece is the text of a line up to its line feed, at
// most max_bytes bytes with the line feed: carriage returns are dropped (a
// carriage return and line feed end the line), and a Ctrl-Z ends the file.
// A full piece leaves whatever follows (a line feed too) unread, and does not
// look at it.
struct TextPiece {
  // Its bytes, without its line feed: where they stand in the buffer while
  // they stand there whole, else in the caller's copy.
  const char* text = nullptr;
  int len = 0;
  bool marked = false;    // a stop of the finder's own stood in it, or a carriage return was dropped from it
  bool line_end = false;  // it ended after its line feed
};

// The stop finder of plain reading: the bytes a piece cannot simply be
// copied over (line feed, carriage return, Ctrl-Z). A finder of more stops
// has the same find: the index of the first stop in p[0, len), or len,
// loading from p[-1] up to 15 bytes past len. Every stop it finds besides
// these three is kept in the piece and marks it. A finder may also have copy:
// the same find, storing p[0, index) in dst as it goes (loading up to 31
// bytes past len, storing nothing past the index).
struct TextStops {
  size_t find(const unsigned char* p, size_t len) const {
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
    while (i < len && p[i] != '\n' && p[i] != '\r' && p[i] != kTextEndByte) ++i;
    return i;
#endif
  }

  size_t copy(unsigned char* dst, const unsigned char* p, size_t len) const {
#if defined(__SSE2__)
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i lf_z = _mm_set1_epi8(0x1A);
    const __m128i cr = _mm_set1_epi8('\r');
    // Two blocks at a time: one branch per 32 bytes.
    for (size_t i = 0; i < len; i += 32) {
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      __m128i h0 = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v0, bit4), lf_z), _mm_cmpeq_epi8(v0, cr));
      __m128i h1 = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v1, bit4), lf_z), _mm_cmpeq_epi8(v1, cr));
      uint64_t mask = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h0))) |
                      static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h1))) << 16;
      size_t left = len - i;
      if (left < 32) mask |= uint64_t{1} << left;  // len itself ends the copy
      if (mask == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), v1);
        continue;
      }
      size_t k = i + static_cast<size_t>(__builtin_ctzll(mask));
      // The bytes from i to k: the first block when they reach past it, then
      // one block ending at k (overlapping what is stored already), or a
      // short copy at the very start.
      if (k > i + 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v0);
      if (k >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 16)));
      } else {
        copy_short(dst, p, k);
      }
      return k;
    }
    return len;
#else
    size_t k = find(p, len);
    std::memcpy(dst, p, k);
    return k;
#endif
  }

 private:
  // Copies fewer than 16 bytes.
  static void copy_short(unsigned char* dst, const unsigned char* src, size_t n) {
    if (n >= 8) {
      std::memcpy(dst, src, 8);
      std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(dst, src, 4);
      std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
      for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
  }
};

// How a piece's read ended: with the file going on, at its end (or a failed
// read), or at a Ctrl-Z (where the window stays).
enum class PieceEnd { more, end, ctrl_z };

// Cuts the next piece from a window of bytes: data[cur, len) valid, data[-1]
// readable, the bytes up to kSlack past len loadable, and refill() moving the
// window on (false when nothing more comes). With kCopy every byte is stored
// in copy as it is read, else only once a refill or a dropped carriage return
// splits the piece; copy holds max_bytes bytes.
template <class Stops, bool kCopy, class Window>
inline __attribute__((always_inline)) PieceEnd cut_text_piece(Window& w, const Stops& stops, int max_bytes,
                                                               char* copy, TextPiece& piece) {
  auto* const out = reinterpret_cast<unsigned char*>(copy);
  const size_t max = max_bytes > 0 ? static_cast<size_t>(max_bytes) : 0;
  const unsigned char* const start = w.data + w.cur;
  size_t n = 0;
  bool copying = kCopy;
  auto start_copying = [&] {
    if constexpr (!kCopy) {
      if (!copying) std::memcpy(out, start, n);
      copying = true;
    }
  };
  PieceEnd how = PieceEnd::more;
  piece.marked = false;
  piece.line_end = false;
  while (n < max) {
    if (w.cur == w.len) {
      start_copying();
      if (!w.refill()) {
        how = PieceEnd::end;
        break;
      }
    }
    const unsigned char* p = w.data + w.cur;
    const size_t avail = w.len - w.cur;
    const size_t room = max - n;
    const size_t look = avail < room ? avail : room;
    size_t k;
    if (kCopy || copying) {
      if constexpr (requires { stops.copy(out, p, look); }) {
        k = stops.copy(out + n, p, look);
      } else {
        k = stops.find(p, look);
        std::memcpy(out + n, p, k);
      }
    } else {
      k = stops.find(p, look);
    }
    n += k;
    w.cur += k;
    if (k == look) continue;  // the piece is full, or the window needs a refill
    const unsigned char b = p[k];
    if (b == '\n') {
      ++w.cur;
      piece.line_end = true;
      break;
    }
    if (b == '\r') {
      ++w.cur;
      // The usual line end at once.
      if (w.cur < w.len && w.data[w.cur] == '\n') {
        ++w.cur;
        piece.line_end = true;
        break;
      }
      // Dropped. One inside a line may split a form of two bytes, which a
      // quick pass over the block would not see.
      start_copying();
      piece.marked = true;
      continue;
    }
    if (b == kTextEndByte) {
      how = PieceEnd::ctrl_z;  // the file ends here; the window stays on it
      break;
    }
    if (kCopy || copying) out[n] = b;  // a stop of the finder's own
    ++n;
    ++w.cur;
    piece.marked = true;
  }
  piece.text = kCopy || copying ? copy : reinterpret_cast<const char*>(start);
  piece.len = static_cast<int>(n);
  return how;
}

// Moves the buffer on past its valid bytes and reads the next block; false at
// the end of the file and when the read failed (failed tells which).
bool text_refill(TextStream& s);

// The stream's buffer as a window for cut_text_piece.
struct TextWindow {
  TextStream& s;
  const unsigned char* data;
  size_t cur;
  size_t len;
  bool refill() {
    s.begin = cur;
    const bool more = text_refill(s);
    cur = s.begin;
    len = s.end;
    return more;
  }
};

// Bytes of a buffer as a window that is not refilled: data[len] ends them.
struct TextSpan {
  const unsigned char* data;
  size_t cur;
  size_t len;
  static bool refill() { return false; }
};

// A piece cut with kCopy into buf (max_bytes + 1 bytes) as text_read stores
// it: its line feed put back, a zero after it; its length.
inline int text_piece_stored(const TextPiece& piece, char* buf) {
  int n = piece.len;
  if (piece.line_end) buf[n++] = '\n';
  buf[n] = 0;
  return n;
}

// The next piece of the stream, with the stop finder given. False when the
// read met the end of the file (a Ctrl-Z ends it too, and a failed read),
// which it sets as text_read does: the piece then holds what was read before
// it.
template <class Stops, bool kCopy = false>
inline bool text_piece(TextStream& s, const Stops& stops, int max_bytes, char* copy, TextPiece& piece) {
  if (s.fd < 0 || s.ctrl_z) {
    s.eof = true;
    piece = TextPiece{copy, 0, false, false};
    return false;
  }
  TextWindow w{s, text_buffer(s), s.begin, s.end};
  const PieceEnd how = cut_text_piece<Stops, kCopy>(w, stops, max_bytes, copy, piece);
  s.begin = w.cur;
  if (how == PieceEnd::more) return true;
  s.eof = true;
  if (how == PieceEnd::ctrl_z) s.ctrl_z = true;
  return false;
}

// The whole lines that follow the position, read ahead into the buffer but
// not taken: raw bytes as stored (carriage returns and Ctrl-Z bytes kept),
// ending after a line feed, or the rest of the file when it ends without one.
// size 0 at the end of the file (or after a Ctrl-Z was met), and also when the
// next line does not fit in the buffer (long_line): such a line is read in
// pieces.
struct TextLines {
  const unsigned char* data = nullptr;
  size_t size = 0;
  int64_t pos = 0;         // raw offset of data[0]
  bool long_line = false;  // no line feed within a whole buffer
};
TextLines text_lines(TextStream& s);
// Takes n bytes of what text_lines returned.
inline void text_skip(TextStream& s, size_t n) { s.begin += n; }
// Moves past the next line feed (raw bytes, nothing dropped or ended), looking
// only at the bytes before offset limit - 1, so that the position reached is a
// line start before limit. False when there is no such line feed (or the file
// ends first); the position is then somewhere before limit.
bool text_skip_line(TextStream& s, int64_t limit);

// Up to n raw bytes of the file from offset, read without moving the stream
// (one pread); the number read, -1 on failure.
long text_read_at(const TextStream& s, int64_t offset, unsigned char* buf, size_t n);

// Raw byte offset of the next piece.
inline int64_t text_tell(const TextStream& s) { return s.buffer_pos + static_cast<int64_t>(s.begin); }
// Positions the stream at a raw offset from the start and clears the
// end-of-file state. A place inside the buffer is taken from it; elsewhere
// the next read begins there with a small block.
bool text_seek(TextStream& s, int64_t offset);

// The DOS time and date words of the open file's modification time, in local
// time.
DosStamp text_stamp(const TextStream& s);
// The same for a path; false when it cannot be read.
bool file_stamp(const char* path, DosStamp& stamp);

// Text file for writing.
struct TextWriter {
  static constexpr size_t kBufferSize = 16 * 1024;
  int fd = -1;
  bool failed = false;
  size_t used = 0;
  unsigned char buffer[kBufferSize];
};

enum class WriteMode {
  replace,    // create or truncate
  exclusive,  // create a new file, owner-only; fail when anything (a link too) stands at the path
};
bool writer_open(TextWriter& w, const char* path, WriteMode mode);
void writer_put(TextWriter& w, const char* text, size_t n);
void writer_puts(TextWriter& w, const char* text);
void writer_printf(TextWriter& w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flushes and closes; false when anything failed since the open.
bool writer_close(TextWriter& w);
