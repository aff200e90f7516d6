#include "export/export_log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export/json_text.h"
#include "frame/console.h"
#include "frame/texts.h"
#include "log/log_format.h"
#include "log/log_reader.h"
#include "log/scan_log.h"
#include "platform/std_output.h"
#include "platform/text_stream.h"

// Which lines are messages, and what each message holds, follow the rules of
// the rest of the program:
//
// - The messages are the header lines the scan finds (pieces of at most 81
//   bytes), all of them: the export keeps no limit on their number.
// - A message's text is read as the loader reads it (pieces of at most 80
//   bytes, pager prompts dropped, the second boundary line or the end of the
//   file ends it), and holds what the reader shows of it: every piece but the
//   last one before the end. The text also ends at the next header line, so
//   that no text is given twice: a header line that is no boundary line would
//   otherwise let the loader run on into the messages after it. Pieces of one
//   long line are given as the one line they are, and no limit of 700 lines
//   applies.
// - The fields come from the header block as the list builds its entries
//   (the date, perhaps from the line after the header line; the block up to
//   its title line, deletion line or header end), taken from whole lines and
//   uncut; the block ends with the message at the latest. The kind follows the
//   list's rule; the base note is the number on the comment marker's line
//   that made the message a comment, the comments those on its comment link
//   lines, read from the 6th byte as the reader reads them.

namespace {

constexpr size_t kFlushBytes = 256 * 1024;
constexpr int64_t kMaxJsonInteger = 9007199254740991;  // 2^53 - 1

constexpr char kWriteFailed[] = "Cannot write the export: ";

// Everything a message's header block gives.
struct MessageFields {
  int64_t number = 0;
  int kind = 0;  // 0 base note, 1 comment, 2 deleted
  std::string id;
  std::string name;
  std::string date;  // ISO 8601, or empty for null
  std::string title;
  bool has_base = false;
  int64_t base = 0;
  std::vector<int64_t> comments;
};

enum class Phase { header, date_line, block, done };

struct MessageReader {
  Phase phase = Phase::header;
  std::string line;  // the header block's line being put together from pieces
  MessageFields fields;
};

std::string strip_line_feed(const std::string& line) {
  size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') --n;
  return line.substr(0, n);
}

// Bytes [start, end of line) up to the first stop byte; empty when the start
// lies beyond the line.
std::string field_between(const std::string& line, size_t start, char stop) {
  const std::string whole = strip_line_feed(line);
  if (start >= whole.size()) return {};
  size_t end = whole.find(stop, start);
  if (end == std::string::npos) end = whole.size();
  return whole.substr(start, end - start);
}

void take_date(MessageFields& f, const char* date, const char* time) {
  char iso[17];
  f.date = iso_date(date, time, iso) ? iso : "";
}

// The time of day right after an 8-byte date: a blank, then HH:MM.
const char* time_after(const std::string& line, size_t date_start) {
  const size_t t = date_start + 9;
  if (line.size() < t + 5 || line[date_start + 8] != ' ') return nullptr;
  return line.c_str() + t;
}

void read_header_line(MessageReader& r, const std::string& line) {
  MessageFields& f = r.fields;
  const char* text = line.c_str();
  f.number = wide_number_at_sixth_byte(text);
  const char* comma = std::strchr(text, ',');
  if (comma != nullptr) {
    f.id = field_between(line, static_cast<size_t>(comma - text) + 2, '(');
    // The blank between the ID and the name's parenthesis is no part of it.
    while (!f.id.empty() && f.id.back() == ' ') f.id.pop_back();
  }
  const char* paren = std::strchr(text, '(');
  if (paren != nullptr) f.name = field_between(line, static_cast<size_t>(paren - text) + 1, ')');
  // The date: 8 bytes from 11 before the first ':'; when they read as 0, it
  // stands on the next line, from its 2nd byte.
  const char* colon = find_dbcs_char(text, ':');
  if (colon != nullptr && colon - text >= 11) {
    const size_t start = static_cast<size_t>(colon - text) - 11;
    char date[9] = {};
    std::memcpy(date, text + start, 8);
    // A real date of the year 2000 ("00/...") reads as 0 too; it is taken
    // here all the same, and the line after it is left to the header block.
    char iso[17];
    if (parse_number16(date) != 0 || iso_date(date, time_after(line, start), iso)) {
      take_date(f, date, time_after(line, start));
      r.phase = Phase::block;
      return;
    }
  }
  r.phase = Phase::date_line;
}

void read_date_line(MessageReader& r, const std::string& line) {
  char date[9] = {};
  const std::string whole = strip_line_feed(line);
  if (whole.size() > 1) std::memcpy(date, whole.c_str() + 1, whole.size() - 1 < 8 ? whole.size() - 1 : 8);
  take_date(r.fields, date, time_after(whole, 1));
  r.phase = Phase::block;
}

void read_block_line(MessageReader& r, const std::string& line) {
  MessageFields& f = r.fields;
  const char* text = line.c_str();
  const char* marker = find_plain(text, text::kTitleMarker);
  if (marker != nullptr) {
    f.title = strip_line_feed(line.substr(static_cast<size_t>(marker - text) + std::strlen(text::kTitleMarker)));
    r.phase = Phase::done;
    return;
  }
  if (is_deletion_line(text)) {
    f.title = strip_line_feed(line);
    f.kind = 2;
    r.phase = Phase::done;
    return;
  }
  if (has_comment_marker_dbcs(text) && f.kind == 0) {
    f.kind = 1;
    f.has_base = true;
    f.base = wide_number_at_sixth_byte(text);
  }
  if (has_comment_link(text)) f.comments.push_back(wide_number_at_sixth_byte(text));
  if (is_header_end(text)) r.phase = Phase::done;
}

void finish_line(MessageReader& r) {
  switch (r.phase) {
    case Phase::header: read_header_line(r, r.line); break;
    case Phase::date_line: read_date_line(r, r.line); break;
    case Phase::block: read_block_line(r, r.line); break;
    case Phase::done: break;
  }
  r.line.clear();
}

// One piece as the header block sees it: pieces are put together into lines.
void feed_header(MessageReader& r, const char* piece, int got) {
  if (r.phase == Phase::done) return;
  r.line.append(piece, static_cast<size_t>(got));
  if (got > 0 && piece[got - 1] == '\n') finish_line(r);
}

// The JSON text of a message as it is put together.
struct TextBuffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;
  // A cursor with room for n more bytes.
  char* room(size_t n) {
    if (size + n > capacity) {
      size_t grown = capacity < 4096 ? 4096 : capacity * 2;
      while (grown < size + n) grown *= 2;
      std::unique_ptr<char[]> bigger(new char[grown]);
      if (size > 0) std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity = grown;
    }
    return data.get() + size;
  }
  void end_at(const char* cursor) { size = static_cast<size_t>(cursor - data.get()); }
};

void put_text(TextBuffer& text, const char* piece, size_t n, SjisCarry& carry) {
  text.end_at(put_json_sjis(text.room(kMaxOutPerByte * (n + 1)), piece, n, carry));
}

struct Output {
  ExportSink& sink;
  std::string buffer;
  SinkResult result = SinkResult::ok;
};

void flush(Output& out) {
  if (out.result == SinkResult::ok && !out.buffer.empty()) {
    out.result = out.sink.write(out.sink, out.buffer.data(), out.buffer.size());
  }
  out.buffer.clear();
}

void put_number(std::string& out, int64_t n) {
  char digits[24];
  char* p = digits + sizeof digits;
  uint64_t v = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) *--p = '-';
  out.append(p, static_cast<size_t>(digits + sizeof digits - p));
}

void put_record(std::string& out, const MessageFields& f, int64_t offset, const TextBuffer& text) {
  static const char* const kKinds[] = {"base", "comment", "deleted"};
  out.append("{\"number\":");
  put_number(out, f.number);
  out.append(",\"kind\":\"");
  out.append(kKinds[f.kind]);
  out.append("\",\"id\":");
  append_json_string(out, f.id.data(), f.id.size());
  out.append(",\"name\":");
  append_json_string(out, f.name.data(), f.name.size());
  out.append(",\"date\":");
  if (f.date.empty()) {
    out.append("null");
  } else {
    out.push_back('"');
    out.append(f.date);
    out.push_back('"');
  }
  out.append(",\"title\":");
  append_json_string(out, f.title.data(), f.title.size());
  out.append(",\"base\":");
  if (f.has_base) {
    put_number(out, f.base);
  } else {
    out.append("null");
  }
  out.append(",\"comments\":[");
  for (size_t i = 0; i < f.comments.size(); ++i) {
    if (i > 0) out.push_back(',');
    put_number(out, f.comments[i]);
  }
  out.append("],\"offset\":");
  put_number(out, offset);
  out.append(",\"text\":\"");
  out.append(text.data.get(), text.size);
  out.append("\"}\n");
}

// Reads the message at offset (the next one's header line at next) and
// appends its record.
void export_message(TextStream& log, int64_t offset, int64_t next, std::string& out, TextBuffer& text) {
  MessageReader r;
  text.size = 0;
  text.room(0);
  SjisCarry carry;
  char piece[kTextPieceBytes + 1];
  char held[kTextPieceBytes + 1];  // the last piece kept: shown only when another follows
  int held_len = -1;
  MessageWalk walk;
  text_seek(log, offset);
  for (;;) {
    if (text_tell(log) >= next) break;
    const int got = text_read(log, piece, kTextPieceBytes);
    if (got == 0 && text_eof(log)) break;
    feed_header(r, piece, got);
    // A piece read at the end of the file (a last line without its line
    // feed) is no part of the text, as in the loader.
    if (text_eof(log)) break;
    const MessageWalk::Take take = walk.take(piece);
    if (take == MessageWalk::drop) continue;
    if (take == MessageWalk::end) break;
    if (held_len >= 0) put_text(text, held, static_cast<size_t>(held_len), carry);
    std::memcpy(held, piece, static_cast<size_t>(got));
    held_len = got;
  }
  text.end_at(finish_json_sjis(text.room(3), carry));
  // A header block line cut off by the message's end still counts.
  if (!r.line.empty()) finish_line(r);
  put_record(out, r.fields, offset, text);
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
  size_t len = std::strlen(line);
  const auto* p = reinterpret_cast<const unsigned char*>(len >= 5 ? line + 5 : line + len);
  while (*p != 0 && std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    const int d = *p++ - '0';
    value = value > (kMaxJsonInteger - d) / 10 ? kMaxJsonInteger : value * 10 + d;
  }
  return negative ? -value : value;
}

bool iso_date(const char* date, const char* time, char out[17]) {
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
  // YYYY-MM-DD, then THH:MM when a time of day is there.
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
  int hh, mi;
  if (time != nullptr && two(time, hh) && time[2] == ':' && two(time + 3, mi) && hh < 24 && mi < 60) {
    out[10] = 'T';
    put2(out + 11, hh);
    out[13] = ':';
    put2(out + 14, mi);
    out[16] = 0;
  }
  return true;
}

ExportEnd export_log(const char* path, ExportSink& sink) {
  auto log = std::make_unique<TextStream>();
  if (!text_open(*log, path)) {
    report_export_error(text::kNoFileMessage);
    return ExportEnd::failed;
  }
  // Every header line, as the scan finds them, with no limit on their number
  // or their offsets.
  std::vector<int64_t> offsets;
  walk_header_lines(
      *log,
      [&](int64_t position, const char*) {
        offsets.push_back(position);
        return true;
      },
      [](int64_t) { return true; });
  if (offsets.empty()) {
    text_close(*log);
    report_export_error(text::kNoLogMessage);
    return ExportEnd::failed;
  }
  Output out{sink, {}, SinkResult::ok};
  out.buffer.reserve(kFlushBytes + 64 * 1024);
  TextBuffer text;
  for (size_t i = 0; i < offsets.size() && out.result == SinkResult::ok; ++i) {
    const int64_t next = i + 1 < offsets.size() ? offsets[i + 1] : INT64_MAX;
    export_message(*log, offsets[i], next, out.buffer, text);
    if (out.buffer.size() >= kFlushBytes) flush(out);
  }
  flush(out);
  text_close(*log);
  switch (out.result) {
    case SinkResult::ok: return ExportEnd::done;
    case SinkResult::closed: return ExportEnd::closed;
    case SinkResult::failed: break;
  }
  std::string message = std::string(kWriteFailed) + sink.why + "\n";
  report_export_error(message.c_str());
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
