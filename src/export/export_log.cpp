#include "export/export_log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "export/json_text.h"
#include "frame/console.h"
#include "frame/texts.h"
#include "log/log_format.h"
#include "log/scan_log.h"
#include "platform/std_output.h"
#include "platform/text_stream.h"

// Which lines are messages, and what each message holds:
//
// - The messages are the header lines the scan finds (pieces of at most 81
//   bytes), all of them: the export keeps no limit on their number. A message
//   runs up to the next header line, the last one to the end of the log.
// - Its text follows a rule of its own, for the data's sake: every line of
//   the message up to the next header line (or the end of the log), pager
//   prompts left out: whole lines, with no limit on their number, a line
//   holding |end| and the last line kept too. A line is a pager prompt when
//   its first 80 bytes (the piece the loader reads of it) are one; it is then
//   left out whole. A last line of the log without its line feed is kept
//   as it is.
// - The fields come from the header block as the list builds its entries
//   (the date, perhaps from the line after the header line; the block up to
//   its title line, deletion line or header end), taken from whole lines and
//   uncut; the block ends with the message at the latest. The kind follows the
//   list's rule; the base note is the number on the comment marker's line
//   that made the message a comment, the comments those on its comment link
//   lines, read from the 6th byte as the reader reads them. The date keeps
//   the seconds of a time of day that has them.
//
// Nothing is held whole, neither a line, a field, a text nor the list of
// messages, so that the export's memory stays the same whatever the log
// holds: the header lines are walked once, and each message, when the next
// header line (or the end) is met, is read through a second stream in pieces
// of 81 bytes (those of the walk, so that a message ends exactly where the
// next one begins): once for its header block, looked at byte by byte as the
// pieces come, then again for each field as it is written (the ID, the name
// and the title as spans of their lines, the comments, when there are more
// than a few, by a second walk of the block), and once more for the text. What is written is held in one
// buffer, written out after the record that fills it, or within a record
// once it holds twice as much.
//
// The log may change while it is exported. A message whose end lies beyond
// the log's size, a header line no longer there, and a read that meets the
// end of the file before the message's end end the export with a message:
// the record being read is not written (unless part of it already was; the
// output then ends inside it).

namespace {

constexpr int64_t kMaxJsonInteger = 9007199254740991;  // 2^53 - 1

constexpr size_t kFlushBytes = 256 * 1024;       // written after the record that fills it
constexpr size_t kHoldBytes = 2 * kFlushBytes;   // written within a record
constexpr size_t kMostPut = kMaxOutPerByte * (kScanPieceBytes + 2) + 64;  // the most one put adds

constexpr int kHeldComments = 16;

constexpr char kWriteFailed[] = "Cannot write the export: ";
constexpr char kCutShort[] = "The log was cut short while it was exported.\n";
constexpr char kChanged[] = "The log changed while it was exported.\n";
constexpr char kUnread[] = "The log could not be read to its end.\n";

// The number a line carries from its 6th byte on, fed byte by byte: the way
// wide_number_at_sixth_byte reads a zero-terminated line.
struct NumberScan {
  enum State : uint8_t { before, blanks, digits, done };
  State state = before;
  bool negative = false;
  int64_t value = 0;

  void feed(unsigned b, int64_t index) {
    if (state == done) return;
    if (b == 0) {
      state = done;
      return;
    }
    if (state == before) {
      if (index < 5) return;
      state = blanks;
    }
    if (state == blanks) {
      if (std::isspace(static_cast<int>(b))) return;
      state = digits;
      if (b == '+' || b == '-') {
        negative = b == '-';
        return;
      }
    }
    if (b >= '0' && b <= '9') {
      const int d = static_cast<int>(b - '0');
      value = value > (kMaxJsonInteger - d) / 10 ? kMaxJsonInteger : value * 10 + d;
    } else {
      state = done;
    }
  }
  int64_t result() const { return negative ? -value : value; }
};

constexpr int64_t kDeletionBytes = sizeof text::kDeletionLine - 1;

// Whether the byte after b begins a character, as find_dbcs steps over
// double-byte characters (starts: whether b does).
inline bool next_starts(bool starts, uint8_t b) { return !(starts && is_lead_byte(b)); }

// Bytes [from, to) of the line that begins at offset `line` of the file.
struct Span {
  int64_t line = -1;
  int64_t from = 0;
  int64_t to = 0;
};

// Everything a message's header block gives.
struct MessageFields {
  int64_t number = 0;
  int kind = 0;  // 0 base note, 1 comment, 2 deleted
  Span id;
  Span name;
  char date[20] = {};  // ISO 8601, or empty for null
  Span title;
  bool has_base = false;
  int64_t base = 0;
  // The comments: how many, and the first kHeldComments of their numbers;
  // when there are more, all are read again as they are written.
  int64_t comments = 0;
  int64_t held[kHeldComments] = {};
};

enum class Phase { header, date_line, block, done };

// One line of the header block, looked at byte by byte as its pieces come:
// what the header line, the date line or a block line gives, in the terms of
// the line as a zero-terminated string (up to its first zero byte, its line
// feed included) and of the whole line (without its line feed).
struct LineScan {
  Phase phase;
  int64_t start;             // offset of the line in the file
  int64_t len = 0;           // bytes of the whole line so far
  bool string_ended = false;  // a zero byte ended the line as a string
  bool char_starts = true;  // the next byte begins a character, as find_dbcs steps over them
  NumberScan number;
  uint8_t first = 0;  // of a block line
  // The header line.
  int64_t comma = -1, id_end = -1, id_kept = -1;  // id_kept: the ID's end without the blanks after it
  int64_t paren = -1, name_end = -1;
  int64_t colon = -1;
  uint8_t recent[16] = {};  // the bytes before the colon, by index modulo 16
  // The header line: the bytes from 11 before its colon on (the date, a
  // blank, HH:MM, :SS); the date line: its first 18 bytes.
  char around[20] = {};
  int around_n = 0;
  // A block line, looked at a piece at a time: the last bytes of the line
  // before the piece, which of them begin a character, and whether the
  // piece's first byte does.
  int64_t title = -1;
  bool deletion = false;
  bool comment_marker = false, comment_link = false, header_end = false;
  char tail[8] = {};
  int tail_n = 0;
  uint8_t tail_starts = 0;  // bit k: tail[k] begins a character
  bool piece_starts = true;

  LineScan(Phase p, int64_t at) : phase(p), start(at) {}

  // Whether the bytes still to come can change anything but the length.
  bool looks() const {
    switch (phase) {
      case Phase::header:
        return !string_ended || (comma >= 0 && id_end < 0) || (paren >= 0 && name_end < 0) ||
               (colon >= 0 && around_n < 17);
      case Phase::date_line: return len < 18;
      case Phase::block: return false;  // looked at by pieces
      case Phase::done: break;
    }
    return false;
  }

  // Byte b of the line; line_feed for the line feed that ends it, which
  // belongs to the string but not to the whole line.
  void feed(uint8_t b, bool line_feed) {
    const int64_t i = len;
    if (b == 0 && !string_ended) string_ended = true;
    const bool in_string = !string_ended;
    const bool char_start = char_starts;
    if (in_string) {
      char_starts = next_starts(char_start, b);
      number.feed(b, i);
    }
    if (phase == Phase::header) {
      feed_header(b, i, in_string, char_start, line_feed);
    } else if (phase == Phase::date_line && !line_feed && i < 18) {
      around[i] = static_cast<char>(b);
    }
    if (!line_feed) ++len;
  }

  void feed_header(uint8_t b, int64_t i, bool in_string, bool char_start, bool line_feed) {
    if (colon >= 0) {
      if (around_n < 17) around[around_n++] = static_cast<char>(b);
    } else if (in_string && b == ':' && char_start) {
      colon = i;
      if (i >= 11) {
        for (int k = 0; k < 11; ++k) around[k] = static_cast<char>(recent[(i - 11 + k) % 16]);
        around[11] = ':';
        around_n = 12;
      }
    } else {
      recent[i % 16] = b;
    }
    if (line_feed) return;
    if (comma < 0 && in_string && b == ',') {
      comma = i;
    } else if (comma >= 0 && i >= comma + 2 && id_end < 0) {
      if (b == '(') {
        id_end = i;
      } else if (b != ' ') {
        id_kept = i + 1;
      }
    }
    if (paren < 0) {
      if (in_string && b == '(') paren = i;
    } else if (name_end < 0 && b == ')') {
      name_end = i;
    }
  }

};

// A piece of a block line: the markers are looked for in the line's last
// bytes before it and the piece, up to the line's first zero byte, with the
// searches of the log's format (plain, and over characters for the comment
// marker).
void feed_block_piece(LineScan& line, const char* piece, int got) {
  const bool line_feed = got > 0 && piece[got - 1] == '\n';
  const int64_t at = line.len;  // the piece's first byte in the line
  line.len += line_feed ? got - 1 : got;
  if (line.string_ended) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece);
  const size_t n = strnlen(piece, static_cast<size_t>(got));
  if (n < static_cast<size_t>(got)) line.string_ended = true;
  if (at == 0) {
    line.first = bytes[0];
    line.deletion = line_feed && n == static_cast<size_t>(got) && got == kDeletionBytes &&
                    std::memcmp(piece, text::kDeletionLine, static_cast<size_t>(got)) == 0;
  }
  for (size_t k = 0; k < n && line.number.state != NumberScan::done; ++k) line.number.feed(bytes[k], at + static_cast<int64_t>(k));
  if (line.string_ended) line.number.feed(0, at + static_cast<int64_t>(n));
  char buf[sizeof line.tail + kScanPieceBytes + 1];
  std::memcpy(buf, line.tail, static_cast<size_t>(line.tail_n));
  std::memcpy(buf + line.tail_n, piece, n);
  const size_t buf_n = static_cast<size_t>(line.tail_n) + n;
  buf[buf_n] = 0;
  const int64_t base = at - line.tail_n;  // buf[0] in the line
  if (line.title < 0) {
    const char* p = find_plain(buf, text::kTitleMarker);
    if (p != nullptr) line.title = base + (p - buf) + static_cast<int64_t>(sizeof text::kTitleMarker - 1);
  }
  if (!line.comment_link && find_plain(buf, kMarkCommentLink) != nullptr) line.comment_link = true;
  if (line.first == '-' && !line.header_end && find_plain(buf, kMarkHeaderEnd) != nullptr) line.header_end = true;
  // Which bytes of buf begin a character, found as far as needed.
  auto starts_at = [&](size_t index) {
    if (index < static_cast<size_t>(line.tail_n)) return (line.tail_starts >> index & 1) != 0;
    bool starts = line.piece_starts;
    for (size_t k = static_cast<size_t>(line.tail_n); k < index; ++k) starts = next_starts(starts, static_cast<uint8_t>(buf[k]));
    return starts;
  };
  for (const char* p = line.comment_marker ? nullptr : find_plain(buf, kMarkComment); p != nullptr;
       p = find_plain(p + 1, kMarkComment)) {
    if (starts_at(static_cast<size_t>(p - buf))) {
      line.comment_marker = true;
      break;
    }
  }
  if (line_feed || line.string_ended) return;
  // The line goes on: its last bytes, and where the next piece begins.
  uint8_t starts_of[sizeof buf];
  for (size_t k = 0; k < static_cast<size_t>(line.tail_n); ++k) starts_of[k] = line.tail_starts >> k & 1;
  bool starts = line.piece_starts;
  for (size_t k = static_cast<size_t>(line.tail_n); k < buf_n; ++k) {
    starts_of[k] = starts ? 1 : 0;
    starts = next_starts(starts, static_cast<uint8_t>(buf[k]));
  }
  line.piece_starts = starts;
  const size_t keep = buf_n < sizeof line.tail - 1 ? buf_n : sizeof line.tail - 1;
  line.tail_n = static_cast<int>(keep);
  line.tail_starts = 0;
  for (size_t k = 0; k < keep; ++k) {
    line.tail[k] = buf[buf_n - keep + k];
    line.tail_starts = static_cast<uint8_t>(line.tail_starts | starts_of[buf_n - keep + k] << k);
  }
}

void feed_piece(LineScan& line, const char* piece, int got) {
  if (line.phase == Phase::block) {
    feed_block_piece(line, piece, got);
    return;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(piece);
  const bool line_feed = got > 0 && p[got - 1] == '\n';
  const int body = line_feed ? got - 1 : got;
  int k = 0;
  for (; k < body && line.looks(); ++k) line.feed(p[k], false);
  line.len += body - k;
  if (line_feed && line.looks()) line.feed('\n', true);
}

void take_date(MessageFields& f, const char* date, const char* time) {
  char iso[20];
  if (iso_date(date, time, iso)) {
    std::memcpy(f.date, iso, sizeof iso);
  } else {
    f.date[0] = 0;
  }
}

// A span of the whole line from `from` up to `to` (-1: the line's end).
Span span_of(const LineScan& line, int64_t from, int64_t to) {
  if (to < 0 || to > line.len) to = line.len;
  if (from >= to) return {};
  return {line.start, from, to};
}

// What an ended line gives; returns the phase of the next line.
template <class Emit>
Phase finish_line(const LineScan& line, MessageFields& f, Emit& emit) {
  switch (line.phase) {
    case Phase::header: {
      f.number = line.number.result();
      if (line.comma >= 0) {
        const int64_t end = line.id_end >= 0 ? line.id_end : line.len;
        f.id = span_of(line, line.comma + 2, line.id_kept < end ? line.id_kept : end);
      }
      if (line.paren >= 0) f.name = span_of(line, line.paren + 1, line.name_end);
      // The date: 8 bytes from 11 before the first ':'; when they read as 0,
      // it stands on the next line, from its 2nd byte. A real date of the
      // year 2000 ("00/...") reads as 0 too; it is taken here all the same,
      // and the line after it is left to the header block.
      if (line.colon >= 11) {
        char date[9] = {};
        std::memcpy(date, line.around, 8);
        // The time of day right after the date: a blank, then HH:MM, the
        // line (its line feed counted) long enough to hold them.
        const char* time = line.around_n >= 14 && line.around[8] == ' ' ? line.around + 9 : nullptr;
        char iso[20];
        if (parse_number16(date) != 0 || iso_date(date, time, iso)) {
          take_date(f, date, time);
          return Phase::block;
        }
      }
      return Phase::date_line;
    }
    case Phase::date_line: {
      char date[9] = {};
      char head[19] = {};
      const int64_t n = line.len < 18 ? line.len : 18;
      std::memcpy(head, line.around, static_cast<size_t>(n));
      if (line.len > 1) std::memcpy(date, head + 1, static_cast<size_t>(n - 1 < 8 ? n - 1 : 8));
      take_date(f, date, line.len >= 15 && head[9] == ' ' ? head + 10 : nullptr);
      return Phase::block;
    }
    case Phase::block:
      if (line.title >= 0) {
        f.title = span_of(line, line.title, -1);
        return Phase::done;
      }
      if (line.deletion) {
        f.title = span_of(line, 0, -1);
        f.kind = 2;
        return Phase::done;
      }
      if (line.comment_marker && f.kind == 0) {
        f.kind = 1;
        f.has_base = true;
        f.base = line.number.result();
      }
      if (line.comment_link) {
        if (f.comments < kHeldComments) f.held[f.comments] = line.number.result();
        ++f.comments;
        emit(line.number.result());
      }
      return line.header_end ? Phase::done : Phase::block;
    case Phase::done: break;
  }
  return Phase::done;
}

enum class Outcome { written, gone, cut_short, unread };

// Reads the header block of the message at offset (the message ending at
// end) into f; emit takes the number of each comment link.
template <class Emit>
Outcome read_block(TextStream& s, int64_t offset, int64_t end, MessageFields& f, Emit&& emit) {
  f = MessageFields{};
  text_seek(s, offset);
  char piece[kScanPieceBytes + 1];
  LineScan line(Phase::header, offset);
  bool first = true;
  while (line.phase != Phase::done && text_tell(s) < end) {
    const int got = text_read(s, piece, kScanPieceBytes);
    if (got == 0) return first ? Outcome::gone : Outcome::cut_short;
    if (first && !is_header_line(piece)) return Outcome::gone;
    first = false;
    feed_piece(line, piece, got);
    if (piece[got - 1] == '\n') {
      const Phase next = finish_line(line, f, emit);
      line = LineScan(next, text_tell(s));
    }
  }
  if (first) return Outcome::gone;
  // A line cut off by the message's end still counts.
  if (line.phase != Phase::done && line.len > 0) finish_line(line, f, emit);
  return Outcome::written;
}

// The output, held and written in blocks.
struct Output {
  ExportSink& sink;
  std::unique_ptr<char[]> data{new char[kHoldBytes + kMostPut]};
  size_t size = 0;
  size_t record = 0;  // where the record being written begins; SIZE_MAX once part of it is written
  SinkResult result = SinkResult::ok;

  explicit Output(ExportSink& s) : sink(s) {}

  void flush() {
    const bool inside = record < size;
    if (result == SinkResult::ok && size > 0) result = sink.write(sink, data.get(), size);
    size = 0;
    record = inside ? SIZE_MAX : 0;
  }
  // A cursor with room for kMostPut bytes.
  char* room() {
    if (size > kHoldBytes) flush();
    return data.get() + size;
  }
  void end_at(const char* cursor) { size = static_cast<size_t>(cursor - data.get()); }
  void put(const char* text, size_t n) {
    std::memcpy(room(), text, n);
    size += n;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void put_number(int64_t n) {
    char digits[24];
    char* p = digits + sizeof digits;
    uint64_t v = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (n < 0) *--p = '-';
    put(p, static_cast<size_t>(digits + sizeof digits - p));
  }
};

// A span read again from the log, as a JSON string.
Outcome put_span(Output& out, TextStream& s, const Span& span) {
  out.put("\"", 1);
  Outcome outcome = Outcome::written;
  if (span.line >= 0) {
    text_seek(s, span.line);
    SjisCarry carry;
    char piece[kScanPieceBytes + 1];
    int64_t at = 0;
    while (at < span.to && out.result == SinkResult::ok) {
      const int got = text_read(s, piece, kScanPieceBytes);
      if (got == 0) {
        outcome = Outcome::cut_short;
        break;
      }
      const int64_t from = at > span.from ? at : span.from;
      const int64_t to = at + got < span.to ? at + got : span.to;
      if (from < to) {
        out.end_at(put_json_sjis(out.room(), piece + (from - at), static_cast<size_t>(to - from), carry));
      }
      at += got;
    }
    out.end_at(finish_json_sjis(out.room(), carry));
  }
  out.put("\"", 1);
  return outcome;
}

// Whether a line whose first piece (of at most 81 bytes) is this is a pager
// prompt: its first 80 bytes are one.
bool is_prompt_line(char* piece, int got) {
  if (piece[0] != '-') return false;
  if (got <= kTextPieceBytes) return is_pager_prompt(piece);
  const char kept = piece[kTextPieceBytes];
  piece[kTextPieceBytes] = 0;
  const bool prompt = is_pager_prompt(piece);
  piece[kTextPieceBytes] = kept;
  return prompt;
}

// The message's text, from its header line up to end.
Outcome put_text(Output& out, TextStream& s, int64_t offset, int64_t end) {
  text_seek(s, offset);
  SjisCarry carry;
  char piece[kScanPieceBytes + 1];
  bool line_start = true;
  bool dropped = false;
  Outcome outcome = Outcome::written;
  while (text_tell(s) < end && out.result == SinkResult::ok) {
    const int got = text_read(s, piece, kScanPieceBytes);
    if (got == 0) {
      outcome = Outcome::cut_short;
      break;
    }
    if (line_start) dropped = is_prompt_line(piece, got);
    if (!dropped) out.end_at(put_json_sjis(out.room(), piece, static_cast<size_t>(got), carry));
    line_start = piece[got - 1] == '\n';
  }
  out.end_at(finish_json_sjis(out.room(), carry));
  return outcome;
}

// Reads the message at offset (ending at end) through s and writes its
// record.
Outcome export_message(Output& out, TextStream& s, int64_t offset, int64_t end) {
  if (text_size(s) < end) return Outcome::cut_short;
  MessageFields f;
  Outcome outcome = read_block(s, offset, end, f, [](int64_t) {});
  if (outcome != Outcome::written) return outcome;
  out.record = out.size;
  static const char* const kKinds[] = {"base", "comment", "deleted"};
  out.put("{\"number\":");
  out.put_number(f.number);
  out.put(",\"kind\":\"");
  out.put(kKinds[f.kind]);
  out.put("\",\"id\":");
  auto step = [&](Outcome o) {
    if (outcome == Outcome::written) outcome = o;
  };
  step(put_span(out, s, f.id));
  out.put(",\"name\":");
  step(put_span(out, s, f.name));
  out.put(",\"date\":");
  if (f.date[0] == 0) {
    out.put("null");
  } else {
    out.put("\"", 1);
    out.put(f.date);
    out.put("\"", 1);
  }
  out.put(",\"title\":");
  step(put_span(out, s, f.title));
  out.put(",\"base\":");
  if (f.has_base) {
    out.put_number(f.base);
  } else {
    out.put("null");
  }
  out.put(",\"comments\":[");
  if (f.comments <= kHeldComments) {
    for (int64_t k = 0; k < f.comments; ++k) {
      if (k > 0) out.put(",", 1);
      out.put_number(f.held[k]);
    }
  } else {
    MessageFields again;
    int64_t written = 0;
    step(read_block(s, offset, end, again, [&](int64_t n) {
      if (written++ > 0) out.put(",", 1);
      out.put_number(n);
    }));
  }
  out.put("],\"offset\":");
  out.put_number(offset);
  out.put(",\"text\":\"");
  step(put_text(out, s, offset, end));
  if (outcome != Outcome::written) {
    // What is held of the record is dropped; what was written of it stays.
    if (out.record != SIZE_MAX) out.size = out.record;
    return outcome;
  }
  out.put("\"}\n");
  if (out.size >= kFlushBytes) out.flush();
  return Outcome::written;
}

bool ctrl_z_at(const TextStream& s, int64_t offset) {
  unsigned char b = 0;
  return text_read_at(s, offset, &b, 1) == 1 && b == kCtrlZByte;
}

void report_export_error(const char* message) {
  report_error(text::kBanner);
  report_error(message);
}

SinkResult write_to_standard_output(ExportSink& sink, const char* data, size_t n) {
  switch (platform::write_standard_output(data, n, sink.why, sizeof sink.why)) {
    case platform::OutputResult::ok: return SinkResult::ok;
    case platform::OutputResult::closed: return SinkResult::closed;
    case platform::OutputResult::failed: break;
  }
  return SinkResult::failed;
}

}  // namespace

int64_t wide_number_at_sixth_byte(const char* line) {
  NumberScan number;
  for (int64_t i = 0;; ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    number.feed(b, i);
    if (b == 0) break;
  }
  return number.result();
}

bool iso_date(const char* date, const char* time, char out[20]) {
  auto two = [](const char* p, int& v) {
    if (!std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1]))) return false;
    v = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
  };
  int yy, mm, dd;
  if (!two(date, yy) || date[2] != '/' || !two(date + 3, mm) || date[5] != '/' || !two(date + 6, dd)) return false;
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mm < 1 || mm > 12) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int days = kDays[mm - 1] + (mm == 2 && leap ? 1 : 0);
  if (dd < 1 || dd > days) return false;
  // YYYY-MM-DD, then THH:MM when a time of day is there, and :SS when it
  // holds seconds.
  auto put2 = [](char* d, int v) {
    d[0] = static_cast<char>('0' + v / 10);
    d[1] = static_cast<char>('0' + v % 10);
  };
  put2(out, year / 100);
  put2(out + 2, year % 100);
  out[4] = '-';
  put2(out + 5, mm);
  out[7] = '-';
  put2(out + 8, dd);
  out[10] = 0;
  int hh, mi, ss;
  if (time != nullptr && two(time, hh) && time[2] == ':' && two(time + 3, mi) && hh < 24 && mi < 60) {
    out[10] = 'T';
    put2(out + 11, hh);
    out[13] = ':';
    put2(out + 14, mi);
    out[16] = 0;
    if (time[5] == ':' && two(time + 6, ss) && ss < 60) {
      out[16] = ':';
      put2(out + 17, ss);
      out[19] = 0;
    }
  }
  return true;
}

ExportEnd export_log(const char* path, ExportSink& sink) {
  auto log = std::make_unique<TextStream>();
  if (!text_open(*log, path)) {
    report_export_error(text::kNoFileMessage);
    return ExportEnd::failed;
  }
  auto reader = std::make_unique<TextStream>();
  text_open_beside(*reader, *log);
  const int64_t size_at_start = text_size(*log);
  Output out(sink);
  // Every header line, as the scan finds them, with no limit on their number
  // or their offsets: each message is written once the next header line (or
  // the end of the log) is met.
  int64_t current = -1;
  int64_t reached = text_tell(*log);
  Outcome outcome = Outcome::written;
  walk_header_lines(
      *log,
      [&](int64_t position, const char*) {
        if (current >= 0) {
          outcome = export_message(out, *reader, current, position);
          if (outcome != Outcome::written || out.result != SinkResult::ok) return false;
        }
        current = position;
        return true;
      },
      [&](int64_t next) {
        reached = next;
        return true;
      });
  if (current < 0) {
    text_close(*reader);
    text_close(*log);
    report_export_error(text::kNoLogMessage);
    return ExportEnd::failed;
  }
  if (outcome == Outcome::written && out.result == SinkResult::ok) {
    outcome = export_message(out, *reader, current, reached);
  }
  // The walk ended where the log is shorter now than it was, or before the
  // end it had, with no Ctrl-Z there to end it (the stream stops on one).
  if (outcome == Outcome::written && out.result == SinkResult::ok) {
    const int64_t size_now = text_size(*log);
    const int64_t stopped = text_tell(*log);
    if (size_now < reached || size_now < size_at_start) {
      outcome = Outcome::cut_short;
    } else if (stopped < size_at_start && !ctrl_z_at(*log, stopped)) {
      outcome = Outcome::unread;
    }
  }
  out.flush();
  text_close(*reader);
  text_close(*log);
  switch (outcome) {
    case Outcome::written: break;
    case Outcome::gone: report_export_error(kChanged); return ExportEnd::failed;
    case Outcome::cut_short: report_export_error(kCutShort); return ExportEnd::failed;
    case Outcome::unread: report_export_error(kUnread); return ExportEnd::failed;
  }
  switch (out.result) {
    case SinkResult::ok: return ExportEnd::done;
    case SinkResult::closed: return ExportEnd::closed;
    case SinkResult::failed: break;
  }
  char message[sizeof kWriteFailed + sizeof sink.why + 1];
  std::snprintf(message, sizeof message, "%s%s\n", kWriteFailed, sink.why);
  report_export_error(message);
  return ExportEnd::failed;
}

int export_command(const char* path) {
  ExportSink sink;
  sink.write = write_to_standard_output;
  switch (export_log(path, sink)) {
    case ExportEnd::done: return 0;
    case ExportEnd::failed: return 1;
    case ExportEnd::closed: platform::end_by_closed_pipe();
  }
  return 1;
}
