#include "platform/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/system_services.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr size_t kFirstReadAfterSeek = 4096;  // a seek is mostly followed by a few lines only
// open_error of a path that stands for no regular file and no directory
// either: a FIFO, a socket, a device.
constexpr int kNotRegular = -1;

// The bytes a line piece cannot simply be copied over: the line feed that
// ends it, a carriage return that is dropped, a Ctrl-Z that ends the file.
inline bool is_special(unsigned char b) { return b == '\n' || b == '\r' || b == kCtrlZ; }

// Copies fewer than 16 bytes.
inline void copy_short(unsigned char* dst, const unsigned char* src, size_t n) {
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

// Copies src[0, len) to dst up to the first special byte and returns its index,
// or len when there is none. src may be read up to src[readable - 1]
// (readable >= len, inside the same buffer), so the last block may look past
// len; what it sees there is neither taken nor stored. dst gets no byte past
// the index returned.
inline size_t copy_to_special(unsigned char* dst, const unsigned char* src, size_t len, size_t readable) {
  size_t i = 0;
#if defined(__SSE2__)
  // Bytes 0x0A and 0x1A differ in bit 4 only: one compare finds both.
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i lf_z = _mm_set1_epi8(0x1A);
  const __m128i cr = _mm_set1_epi8('\r');
  // Two blocks at a time: one branch per 32 bytes.
  for (;;) {
    if (i >= len) return len;
    if (i + 32 > readable) break;
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    __m128i h0 = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v0, bit4), lf_z), _mm_cmpeq_epi8(v0, cr));
    __m128i h1 = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v1, bit4), lf_z), _mm_cmpeq_epi8(v1, cr));
    uint64_t mask = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h0))) |
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h1))) << 16;
    size_t left = len - i;
    if (left < 32) mask |= uint64_t{1} << left;  // len itself ends the copy
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), v1);
      i += 32;
      continue;
    }
    size_t k = i + static_cast<size_t>(__builtin_ctzll(mask));
    // The bytes from i to k: the first block when they reach past it, then
    // one block ending at k (overlapping what is stored already), or a short
    // copy at the very start.
    if (k > i + 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v0);
    if (k >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k - 16)));
    } else {
      copy_short(dst, src, k);
    }
    return k;
  }
#else
  (void)readable;
#endif
  size_t k = i;
  while (k < len && !is_special(src[k])) ++k;
  std::memcpy(dst + i, src + i, k - i);
  return k;
}

// Up to n bytes of the file at offset (the stream's own position: every read
// names its offset, so streams sharing a descriptor do not disturb each
// other); what read() returns.
ssize_t read_at(const TextStream& s, unsigned char* buf, size_t n, int64_t offset) {
  for (;;) {
    ssize_t r = ::pread(s.fd, buf, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Refills an emptied buffer; false at the end of the file.
bool fill(TextStream& s) {
  s.buffer_pos += static_cast<int64_t>(s.end);
  s.begin = s.end = 0;
  ssize_t r = read_at(s, s.buffer, s.capacity, s.buffer_pos);
  if (r <= 0) return false;
  s.end = static_cast<size_t>(r);
  return true;
}

DosStamp stamp_of(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  DosStamp d;
  d.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  d.date = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return d;
}

}  // namespace

bool text_open(TextStream& s, const char* path) {
  text_close(s);
  // Only a regular file is opened at all: opening a device, a FIFO or a
  // socket can have effects of its own. What stands at the path is looked at
  // first; should it be swapped before the open, O_NONBLOCK keeps a FIFO from
  // waiting for a writer, O_NOCTTY keeps a terminal from becoming ours, and
  // the open file is checked again to be the one that was looked at.
  struct stat before;
  if (::stat(path, &before) != 0) {
    s.open_error = errno;
    return false;
  }
  if (!S_ISREG(before.st_mode)) {
    s.open_error = S_ISDIR(before.st_mode) ? EISDIR : kNotRegular;
    return false;
  }
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    s.open_error = errno;
    return false;
  }
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
    // Another regular file than the one looked at: that one is gone.
    s.open_error = !known ? errno : !S_ISREG(st.st_mode) ? kNotRegular : ENOENT;
    ::close(fd);
    return false;
  }
  s.open_error = 0;
  s.fd = fd;
  s.borrowed = false;
  s.capacity = TextStream::kBufferSize;
  s.eof = false;
  s.ctrl_z = false;
  s.buffer_pos = 0;
  s.begin = s.end = 0;
  return true;
}

const char* text_open_failure(const TextStream& s) {
  if (s.open_error == 0 || s.open_error == ENOENT) return nullptr;
  if (s.open_error == kNotRegular) return "Not a regular file";
  return platform::system_reason(s.open_error);
}

void text_open_beside(TextStream& reader, const TextStream& s, size_t capacity) {
  text_close(reader);
  reader.capacity = capacity < kFirstReadAfterSeek ? kFirstReadAfterSeek
                    : capacity > TextStream::kBufferSize ? TextStream::kBufferSize
                                                         : capacity;
  reader.fd = s.fd;
  reader.borrowed = s.fd >= 0;
  reader.eof = s.fd < 0;
  reader.ctrl_z = false;
  reader.buffer_pos = 0;
  reader.begin = reader.end = 0;
}

int64_t text_size(const TextStream& s) {
  struct stat st;
  if (s.fd < 0 || fstat(s.fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool text_is_open(const TextStream& s) { return s.fd >= 0; }

void text_close(TextStream& s) {
  if (s.fd >= 0 && !s.borrowed) ::close(s.fd);
  s.fd = -1;
  s.borrowed = false;
  s.eof = true;
  s.ctrl_z = false;
  s.buffer_pos = 0;
  s.begin = s.end = 0;
}

// As fgets on a DOS text stream: the piece ends after its line feed or when
// max_bytes bytes are stored; a full piece leaves whatever follows (a line
// feed too) unread, and does not look at it.
int text_read(TextStream& s, char* buf, int max_bytes) {
  auto* out = reinterpret_cast<unsigned char*>(buf);
  const size_t max = max_bytes > 0 ? static_cast<size_t>(max_bytes) : 0;
  size_t n = 0;
  if (s.fd < 0 || s.ctrl_z) {
    s.eof = true;
    out[0] = 0;
    return 0;
  }
  // The buffer's bounds in locals: the stores into out may alias the stream.
  const unsigned char* const data = s.buffer;
  size_t begin = s.begin;
  size_t end = s.end;
  while (n < max) {
    if (begin == end) {
      s.begin = begin;
      bool more = fill(s);
      begin = s.begin;
      end = s.end;
      if (!more) {
        s.eof = true;
        break;
      }
    }
    const unsigned char* p = data + begin;
    size_t avail = end - begin;
    size_t room = max - n;
    size_t look = avail < room ? avail : room;
    size_t k = copy_to_special(out + n, p, look, TextStream::kBufferSize - begin);
    n += k;
    begin += k;
    if (k == look) continue;  // the piece is full, or the buffer needs a refill
    unsigned char b = p[k];
    if (b == '\n') {
      out[n++] = '\n';
      ++begin;
      break;
    }
    if (b == '\r') {
      ++begin;
      // The usual CR LF line end at once (n < max holds: k < look).
      if (begin < end && p[k + 1] == '\n') {
        out[n++] = '\n';
        ++begin;
        break;
      }
      continue;
    }
    // Ctrl-Z: the file ends here; the position stays on it.
    s.ctrl_z = true;
    s.eof = true;
    break;
  }
  s.begin = begin;
  out[n] = 0;
  return static_cast<int>(n);
}

// The unread tail is moved to the front of the buffer and the rest filled,
// until a line feed has come, the buffer is full or the file ends.
TextLines text_lines(TextStream& s) {
  TextLines out;
  if (s.fd < 0 || s.ctrl_z) {
    out.pos = text_tell(s);
    return out;
  }
  const void* lf = s.end > s.begin ? memrchr(s.buffer + s.begin, '\n', s.end - s.begin) : nullptr;
  if (lf == nullptr && !s.eof) {
    size_t tail = s.end - s.begin;
    if (s.begin > 0) {
      std::memmove(s.buffer, s.buffer + s.begin, tail);
      s.buffer_pos += static_cast<int64_t>(s.begin);
      s.begin = 0;
      s.end = tail;
    }
    size_t scanned = 0;
    while (lf == nullptr && s.end < s.capacity) {
      ssize_t r = read_at(s, s.buffer + s.end, s.capacity - s.end,
                          s.buffer_pos + static_cast<int64_t>(s.end));
      if (r <= 0) {
        s.eof = true;
        break;
      }
      scanned = s.end;
      s.end += static_cast<size_t>(r);
      lf = memrchr(s.buffer + scanned, '\n', s.end - scanned);
    }
  }
  out.data = s.buffer + s.begin;
  out.pos = text_tell(s);
  if (lf != nullptr) {
    out.size = static_cast<size_t>(static_cast<const unsigned char*>(lf) - out.data) + 1;
  } else if (s.eof) {
    out.size = s.end - s.begin;
  } else {
    out.long_line = true;
  }
  return out;
}

bool text_skip_line(TextStream& s, int64_t limit) {
  if (s.fd < 0) return false;
  for (;;) {
    int64_t at = text_tell(s);
    if (at >= limit - 1) return false;
    if (s.begin == s.end && !fill(s)) {
      s.eof = true;
      return false;
    }
    size_t look = s.end - s.begin;
    if (static_cast<int64_t>(look) > limit - 1 - at) look = static_cast<size_t>(limit - 1 - at);
    const void* lf = std::memchr(s.buffer + s.begin, '\n', look);
    if (lf != nullptr) {
      s.begin = static_cast<size_t>(static_cast<const unsigned char*>(lf) - s.buffer) + 1;
      return true;
    }
    s.begin += look;
  }
}

long text_read_at(const TextStream& s, int64_t offset, unsigned char* buf, size_t n) {
  if (s.fd < 0 || offset < 0) return -1;
  for (;;) {
    ssize_t r = ::pread(s.fd, buf, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

bool text_seek(TextStream& s, int64_t offset) {
  if (s.fd < 0 || offset < 0) return false;
  s.eof = false;
  s.ctrl_z = false;
  if (offset >= s.buffer_pos && offset <= s.buffer_pos + static_cast<int64_t>(s.end)) {
    s.begin = static_cast<size_t>(offset - s.buffer_pos);
    return true;
  }
  s.buffer_pos = offset;
  s.begin = s.end = 0;
  // A small first block: what follows a seek is mostly a few lines. Later
  // refills read whole buffers.
  ssize_t r = read_at(s, s.buffer, kFirstReadAfterSeek, offset);
  s.end = r > 0 ? static_cast<size_t>(r) : 0;
  return true;
}

bool text_same_file(const TextStream& a, const TextStream& b) {
  struct stat sa, sb;
  return a.fd >= 0 && b.fd >= 0 && fstat(a.fd, &sa) == 0 && fstat(b.fd, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool text_is_at(const TextStream& s, const char* path) {
  struct stat open_file;
  if (s.fd < 0 || fstat(s.fd, &open_file) != 0) return false;
  struct stat st;
  if (::lstat(path, &st) == 0 && st.st_dev == open_file.st_dev && st.st_ino == open_file.st_ino) return true;
  return ::stat(path, &st) == 0 && st.st_dev == open_file.st_dev && st.st_ino == open_file.st_ino;
}

DosStamp text_stamp(const TextStream& s) {
  struct stat st;
  if (s.fd < 0 || fstat(s.fd, &st) != 0) return DosStamp{};
  return stamp_of(st.st_mtime);
}

bool file_stamp(const char* path, DosStamp& stamp) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  stamp = stamp_of(st.st_mtime);
  return true;
}

bool writer_open(TextWriter& w, const char* path, WriteMode mode) {
  if (w.fd >= 0) writer_close(w);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  mode_t perms = 0644;
  if (mode == WriteMode::exclusive) {
    // O_EXCL refuses whatever stands at the path, a dangling link too.
    flags |= O_EXCL | O_NOFOLLOW;
    perms = 0600;
  } else {
    flags |= O_TRUNC;
  }
  w.fd = ::open(path, flags, perms);
  w.failed = w.fd < 0;
  w.used = 0;
  return w.fd >= 0;
}

namespace {
void flush(TextWriter& w) {
  size_t off = 0;
  while (off < w.used && !w.failed) {
    ssize_t r = ::write(w.fd, w.buffer + off, w.used - off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      w.failed = true;
      break;
    }
    off += static_cast<size_t>(r);
  }
  w.used = 0;
}
}  // namespace

void writer_put(TextWriter& w, const char* text, size_t n) {
  if (w.fd < 0) return;
  for (size_t i = 0; i < n; ++i) {
    if (w.used + 2 > TextWriter::kBufferSize) flush(w);
    if (text[i] == '\n') w.buffer[w.used++] = '\r';
    w.buffer[w.used++] = static_cast<unsigned char>(text[i]);
  }
}

void writer_puts(TextWriter& w, const char* text) { writer_put(w, text, std::strlen(text)); }

void writer_printf(TextWriter& w, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A text that does not fit is a failed write, not a silently cut one.
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
    w.failed = true;
    return;
  }
  writer_put(w, text, static_cast<size_t>(n));
}

bool writer_close(TextWriter& w) {
  if (w.fd < 0) return false;
  flush(w);
  if (::close(w.fd) != 0) w.failed = true;
  w.fd = -1;
  return !w.failed;
}
