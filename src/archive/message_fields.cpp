#include "archive/message_fields.h"

#include <cstring>

#include "export/export_log.h"
#include "frame/byte_text.h"
#include "frame/texts.h"
#include "log/log_format.h"
#include "platform/text_stream.h"

namespace archive {

namespace {

// A header block longer than this is no header block: what it said so far
// stands.
constexpr int kMostBlockLines = 64;

enum class Phase { header, date_line, block, done };

std::string without_line_feed(const std::string& line) {
  return line.substr(0, !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size());
}

// Bytes from start up to the first stop byte or the line's end.
std::string field_from(const std::string& line, size_t start, char stop) {
  const std::string whole = without_line_feed(line);
  if (start >= whole.size()) return {};
  size_t end = whole.find(stop, start);
  return whole.substr(start, (end == std::string::npos ? whole.size() : end) - start);
}

// The time of day after an 8-byte date: a blank, then HH:MM.
const char* time_after(const std::string& line, size_t date_start) {
  const size_t t = date_start + 9;
  if (line.size() < t + 5 || line[date_start + 8] != ' ') return nullptr;
  return line.c_str() + t;
}

void take_date(MessageFields& f, const char* date, const char* time) {
  char iso[20];
  f.date = iso_date(date, time, iso) ? iso : "";
}

Phase header_line(MessageFields& f, const std::string& line) {
  const char* text = line.c_str();
  f.number = wide_number_at_sixth_byte(text);
  if (const char* comma = std::strchr(text, ','); comma != nullptr) {
    f.id = field_from(line, static_cast<size_t>(comma - text) + 2, '(');
    while (!f.id.empty() && f.id.back() == ' ') f.id.pop_back();
  }
  if (const char* paren = std::strchr(text, '('); paren != nullptr) {
    f.name = field_from(line, static_cast<size_t>(paren - text) + 1, ')');
  }
  // The date: 8 bytes from 11 before the first ':'; when they read as none,
  // it stands on the next line, from its 2nd byte.
  const char* colon = find_dbcs_char(text, ':');
  if (colon != nullptr && colon - text >= 11) {
    const size_t start = static_cast<size_t>(colon - text) - 11;
    char date[9] = {};
    std::memcpy(date, text + start, 8);
    char iso[20];
    if (parse_number16(date) != 0 || iso_date(date, time_after(line, start), iso)) {
      take_date(f, date, time_after(line, start));
      return Phase::block;
    }
  }
  return Phase::date_line;
}

Phase date_line(MessageFields& f, const std::string& line) {
  char date[9] = {};
  const std::string whole = without_line_feed(line);
  if (whole.size() > 1) std::memcpy(date, whole.c_str() + 1, whole.size() - 1 < 8 ? whole.size() - 1 : 8);
  take_date(f, date, time_after(whole, 1));
  return Phase::block;
}

Phase block_line(MessageFields& f, const std::string& line) {
  const char* text = line.c_str();
  if (const char* marker = find_plain(text, text::kTitleMarker); marker != nullptr) {
    f.title = without_line_feed(line.substr(static_cast<size_t>(marker - text) + std::strlen(text::kTitleMarker)));
    return Phase::done;
  }
  if (is_deletion_line(text)) {
    f.title = without_line_feed(line);
    f.kind = MessageKind::deleted;
    return Phase::done;
  }
  if (has_comment_marker_dbcs(text) && f.kind == MessageKind::base) f.kind = MessageKind::comment;
  return is_header_end(text) ? Phase::done : Phase::block;
}

Phase take_line(MessageFields& f, Phase phase, const std::string& line) {
  switch (phase) {
    case Phase::header: return header_line(f, line);
    case Phase::date_line: return date_line(f, line);
    case Phase::block: return block_line(f, line);
    case Phase::done: break;
  }
  return Phase::done;
}

}  // namespace

MessageFields read_message_fields(TextStream& log, int64_t offset, int64_t next) {
  MessageFields f;
  Phase phase = Phase::header;
  std::string line;
  char piece[kTextPieceBytes + 1];
  text_seek(log, offset);
  for (int lines = 0; phase != Phase::done && lines < kMostBlockLines;) {
    if (text_tell(log) >= next) break;
    const int got = text_read(log, piece, kTextPieceBytes);
    if (got == 0) break;
    line.append(piece, static_cast<size_t>(got));
    if (piece[got - 1] == '\n') {
      phase = take_line(f, phase, line);
      line.clear();
      ++lines;
    }
    if (text_eof(log)) break;
  }
  // A block line cut off by the message's end still counts.
  if (!line.empty()) take_line(f, phase, line);
  return f;
}

}  // namespace archive
