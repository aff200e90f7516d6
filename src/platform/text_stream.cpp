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

// open_error of a path that stands for no regular file and no directory
// either: a FIFO, a socket, a device.
constexpr int kNotRegular = -1;

// Up to n bytes of the file at offset (the stream's own position: every read
// names its offset, so streams sharing a descriptor do not disturb each
// other); what read() returns. A failure is kept in the stream.
ssize_t read_at(TextStream& s, unsigned char* buf, size_t n, int64_t offset) {
  ++s.reads;
  for (;;) {
    ssize_t r = ::pread(s.fd, buf, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) s.failed = true;
    return r;
  }
}

// The state of a stream just opened on fd, reading into its own buffer.
void start_stream(TextStream& s, int fd, bool borrowed, size_t capacity) {
  s.fd = fd;
  s.borrowed = borrowed;
  s.capacity = capacity;
  s.first_read = TextStream::kFirstRead;
  s.next_read = capacity;
  s.eof = fd < 0;
  s.ctrl_z = false;
  s.failed = false;
  s.reads = 0;
  s.buffer_pos = 0;
  s.begin = s.end = 0;
  s.outer = nullptr;
  s.own[TextStream::kMargin - 1] = 0;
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
  start_stream(s, fd, false, TextStream::kBufferSize);
  return true;
}

const char* text_open_failure(const TextStream& s) {
  if (s.open_error == 0 || s.open_error == ENOENT) return nullptr;
  if (s.open_error == kNotRegular) return "Not a regular file";
  return platform::system_reason(s.open_error);
}

void text_open_beside(TextStream& reader, const TextStream& s, size_t capacity) {
  text_close(reader);
  start_stream(reader, s.fd, s.fd >= 0,
               capacity < TextStream::kFirstRead    ? TextStream::kFirstRead
               : capacity > TextStream::kBufferSize ? TextStream::kBufferSize
                                                    : capacity);
}

void text_open_beside(TextStream& reader, const TextStream& s, unsigned char* buffer, size_t capacity,
                      size_t first_read) {
  text_close(reader);
  start_stream(reader, s.fd, s.fd >= 0, capacity);
  reader.outer = buffer;
  reader.outer[-1] = 0;
  reader.first_read = reader.next_read = first_read < capacity ? first_read : capacity;
}

int64_t text_size(const TextStream& s) {
  struct stat st;
  if (s.fd < 0 || fstat(s.fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool text_is_open(const TextStream& s) { return s.fd >= 0; }

void text_close(TextStream& s) {
  if (s.fd >= 0 && !s.borrowed) ::close(s.fd);
  start_stream(s, -1, false, TextStream::kBufferSize);
}

bool text_refill(TextStream& s) {
  unsigned char* const buffer = text_buffer(s);
  buffer[-1] = s.end > 0 ? buffer[s.end - 1] : 0;
  s.buffer_pos += static_cast<int64_t>(s.end);
  s.begin = s.end = 0;
  const size_t n = s.next_read;
  const size_t grown = n * 2 > TextStream::kBufferSize ? n * 2 : TextStream::kBufferSize;
  s.next_read = grown < s.capacity ? grown : s.capacity;
  const ssize_t r = read_at(s, buffer, n, s.buffer_pos);
  if (r <= 0) return false;
  s.end = static_cast<size_t>(r);
  return true;
}

int text_read(TextStream& s, char* buf, int max_bytes) {
  TextPiece piece;
  text_piece<TextStops, true>(s, TextStops{}, max_bytes, buf, piece);
  return text_piece_stored(piece, buf);
}

// The unread tail is moved to the front of the buffer and the rest filled,
// until a line feed has come, the buffer is full or the file ends.
TextLines text_lines(TextStream& s) {
  TextLines out;
  if (s.fd < 0 || s.ctrl_z) {
    out.pos = text_tell(s);
    return out;
  }
  unsigned char* const buffer = text_buffer(s);
  const void* lf = s.end > s.begin ? memrchr(buffer + s.begin, '\n', s.end - s.begin) : nullptr;
  if (lf == nullptr && !s.eof) {
    size_t tail = s.end - s.begin;
    if (s.begin > 0) {
      buffer[-1] = buffer[s.begin - 1];
      std::memmove(buffer, buffer + s.begin, tail);
      s.buffer_pos += static_cast<int64_t>(s.begin);
      s.begin = 0;
      s.end = tail;
    }
    size_t scanned = 0;
    while (lf == nullptr && s.end < s.capacity) {
      ssize_t r = read_at(s, buffer + s.end, s.capacity - s.end, s.buffer_pos + static_cast<int64_t>(s.end));
      if (r <= 0) {
        s.eof = true;
        break;
      }
      scanned = s.end;
      s.end += static_cast<size_t>(r);
      lf = memrchr(buffer + scanned, '\n', s.end - scanned);
    }
  }
  out.data = buffer + s.begin;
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
    if (s.begin == s.end && !text_refill(s)) {
      s.eof = true;
      return false;
    }
    size_t look = s.end - s.begin;
    if (static_cast<int64_t>(look) > limit - 1 - at) look = static_cast<size_t>(limit - 1 - at);
    const void* lf = std::memchr(text_buffer(s) + s.begin, '\n', look);
    if (lf != nullptr) {
      s.begin = static_cast<size_t>(static_cast<const unsigned char*>(lf) - text_buffer(s)) + 1;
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
  // The next refill reads a small block: what follows a seek is mostly a few
  // lines.
  text_buffer(s)[-1] = 0;
  s.buffer_pos = offset;
  s.begin = s.end = 0;
  s.next_read = s.first_read;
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
