#include "platform/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr size_t kFirstReadAfterSeek = 4096;  // a seek is mostly followed by a few lines only

// Refills an emptied buffer; false at the end of the file.
bool fill(TextStream& s, size_t want) {
  s.buffer_pos += static_cast<int64_t>(s.end);
  s.begin = s.end = 0;
  if (want > TextStream::kBufferSize) want = TextStream::kBufferSize;
  for (;;) {
    ssize_t r = ::read(s.fd, s.buffer, want);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    s.end = static_cast<size_t>(r);
    return true;
  }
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
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  s.fd = fd;
  s.eof = false;
  s.ctrl_z = false;
  s.buffer_pos = 0;
  s.begin = s.end = 0;
  return true;
}

bool text_is_open(const TextStream& s) { return s.fd >= 0; }

void text_close(TextStream& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.eof = true;
}

int text_read(TextStream& s, char* buf, int max_bytes) {
  auto* out = reinterpret_cast<unsigned char*>(buf);
  size_t n = 0;
  const size_t max = max_bytes > 0 ? static_cast<size_t>(max_bytes) : 0;
  if (s.fd < 0 || s.ctrl_z) {
    s.eof = true;
    out[0] = 0;
    return 0;
  }
  bool done = false;
  size_t next_fill = TextStream::kBufferSize;
  while (!done && n < max) {
    if (s.begin == s.end && !fill(s, next_fill)) {
      s.eof = true;
      break;
    }
    unsigned char* p = s.buffer + s.begin;
    size_t avail = s.end - s.begin;
    size_t want = max - n;
    size_t window = avail < want + 1 ? avail : want + 1;
    auto* lf = static_cast<unsigned char*>(std::memchr(p, '\n', window));
    size_t seg = lf ? static_cast<size_t>(lf - p) + 1 : window;
    bool has_z = std::memchr(p, kCtrlZ, seg) != nullptr;
    auto* cr = static_cast<unsigned char*>(std::memchr(p, '\r', seg));
    if (!has_z) {
      // Fast paths: no carriage return at all, or one right before the line feed.
      if (!cr) {
        size_t take = seg <= want ? seg : want;
        std::memcpy(out + n, p, take);
        n += take;
        s.begin += take;
        done = lf != nullptr && take == seg;
        continue;
      }
      if (lf && cr == lf - 1) {
        std::memcpy(out + n, p, seg - 2);
        out[n + seg - 2] = '\n';
        n += seg - 1;
        s.begin += seg;
        done = true;
        continue;
      }
    }
    // The general case, byte by byte.
    while (s.begin < s.end && n < max) {
      unsigned char b = s.buffer[s.begin];
      if (b == kCtrlZ) {
        s.ctrl_z = true;
        s.eof = true;
        done = true;
        break;
      }
      ++s.begin;
      if (b == '\r') continue;
      out[n++] = b;
      if (b == '\n') {
        done = true;
        break;
      }
    }
  }
  out[n] = 0;
  return static_cast<int>(n);
}

bool text_eof(const TextStream& s) { return s.eof; }

int64_t text_tell(const TextStream& s) { return s.buffer_pos + static_cast<int64_t>(s.begin); }

bool text_seek(TextStream& s, int64_t offset) {
  if (s.fd < 0 || offset < 0) return false;
  s.eof = false;
  s.ctrl_z = false;
  if (offset >= s.buffer_pos && offset <= s.buffer_pos + static_cast<int64_t>(s.end)) {
    s.begin = static_cast<size_t>(offset - s.buffer_pos);
    return true;
  }
  if (::lseek(s.fd, offset, SEEK_SET) < 0) return false;
  s.buffer_pos = offset;
  s.begin = s.end = 0;
  // The next refill reads a small block: what follows a seek is mostly a few lines.
  ssize_t r;
  do {
    r = ::read(s.fd, s.buffer, kFirstReadAfterSeek);
  } while (r < 0 && errno == EINTR);
  s.end = r > 0 ? static_cast<size_t>(r) : 0;
  return true;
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
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  mode_t perms = 0644;
  if (mode == WriteMode::exclusive) {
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
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) {
    w.failed = true;
    return;
  }
  writer_put(w, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

bool writer_close(TextWriter& w) {
  if (w.fd < 0) return false;
  flush(w);
  if (::close(w.fd) != 0) w.failed = true;
  w.fd = -1;
  return !w.failed;
}
