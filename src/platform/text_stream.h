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

struct DosStamp {
  uint16_t time = 0;  // hour << 11 | minute << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

struct TextStream {
  static constexpr size_t kBufferSize = 64 * 1024;
  int fd = -1;
  int open_error = 0;       // why the last text_open failed (see text_open_failure)
  bool borrowed = false;    // fd belongs to another stream (text_open_beside)
  size_t capacity = kBufferSize;  // of buffer, in use: reads fill no more
  bool eof = false;         // the last read met the end of the file
  bool ctrl_z = false;      // a Ctrl-Z byte was met: nothing after it exists
  int64_t buffer_pos = 0;   // file offset of buffer[0]
  size_t begin = 0;         // next unread byte in buffer
  size_t end = 0;           // bytes valid in buffer
  unsigned char buffer[kBufferSize];
};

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
// full does not look further, so it never sets it.
int text_read(TextStream& s, char* buf, int max_bytes);
inline bool text_eof(const TextStream& s) { return s.eof; }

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
// end-of-file state.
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
