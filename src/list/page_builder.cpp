#include "list/page_builder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "frame/log_view.h"
#include "frame/texts.h"
#include "log/log_format.h"
#include "platform/text_stream.h"

// The page cache of the list: for every entry of page cur_page, the fields the
// list shows, taken from the entry's header block. One seek per entry, then the
// block is read in pieces of at most 80 bytes until its closing line, or until
// its message ends at the next header line when no line closes it: a block
// never takes the title or the comment marker of a later message, and an
// entry costs the pieces of its own message at most.
//
// Every field is cut at its limit in bytes (19 for ID and name, 8 for the date,
// 53 for the title), even inside a double-byte character. A field whose mark is
// missing, or whose bytes would lie outside the line, is empty; no field holds
// a line feed, so printing an entry line never moves the output to another row.

namespace {

constexpr int kPieceBytes = 80;
constexpr size_t kAuthorBytes = 19;
constexpr size_t kDateBytes = 8;
constexpr size_t kTitleBytes = 53;
constexpr size_t kTitleMarkerBytes = sizeof text::kTitleMarker - 1;

// Copies at most limit bytes of the line from index start into out, never past
// the line's end (a start beyond it gives an empty field), and ends the copy at
// the first line feed and at the first stop byte (when stop is not 0).
void take_field(char* out, const char* line, size_t line_len, size_t start, size_t limit, char stop) {
  size_t n = 0;
  if (start <= line_len) {
    size_t avail = line_len - start;
    n = avail < limit ? avail : limit;
    std::memcpy(out, line + start, n);
  }
  out[n] = 0;
  for (size_t i = 0; i < n; ++i) {
    if (out[i] == '\n' || (stop != 0 && out[i] == stop)) {
      out[i] = 0;
      break;
    }
  }
}

// Fields of the header line itself: number, ID, name and the date as written
// in it. False when the date has to come from the next line.
bool take_header_fields(EntryFields& f, const char* line) {
  size_t len = std::strlen(line);
  f.number = number_at_sixth_byte(line);

  const char* comma = std::strchr(line, ',');
  if (comma != nullptr) take_field(f.id, line, len, static_cast<size_t>(comma - line) + 2, kAuthorBytes, '(');

  const char* paren = std::strchr(line, '(');
  if (paren != nullptr) take_field(f.name, line, len, static_cast<size_t>(paren - line) + 1, kAuthorBytes, ')');

  const char* colon = find_dbcs_char(line, ':');
  if (colon != nullptr && colon - line >= 11) {
    take_field(f.date, line, len, static_cast<size_t>(colon - line) - 11, kDateBytes, 0);
  }
  return parse_number16(f.date) != 0;
}

// Whether a number begins at the line's 6th byte: blanks, a sign, then a digit.
bool number_stands_at_sixth_byte(const char* line) {
  const size_t len = std::strlen(line);
  if (len < 5) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(line + 5);
  while (*p != 0 && std::isspace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return *p >= '0' && *p <= '9';
}

// The offset of the header line that follows entry e's of the current list:
// the next entry of the full list, which holds the log's header lines in
// file order (strictly rising offsets) up to its last entry. -1 after that
// last entry: the index does not say whether another header line follows,
// and where. While the list is whole, entry e is the full list's entry e,
// which is looked at before the full list is searched.
int64_t next_header_offset(const LogView& view, int e) {
  const int32_t offset = view.offsets[e];
  if (e < view.all_last_index && view.all_offsets[e] == offset) return view.all_offsets[e + 1];
  const int32_t* first = view.all_offsets.get();
  const int32_t* last = first + (view.all_last_index + 1 > 0 ? view.all_last_index + 1 : 0);
  const int32_t* next = std::upper_bound(first, last, offset);
  return next == last ? -1 : *next;
}

// Whether the piece at offset at, which begins a line, opens the next message
// as the scan reads the log. The scan's pieces are one byte longer than the
// list's: a full piece that begins with '=' but holds no "= <" is read again
// at the scan's length, and the stream is put back after it.
bool opens_message(TextStream& log, int64_t at, const char* piece, int n) {
  if (piece[0] != '=') return false;
  if (is_header_line(piece)) return true;
  if (n < kPieceBytes || piece[n - 1] == '\n') return false;
  char wide[kScanPieceBytes + 1];
  const int64_t after = text_tell(log);
  text_seek(log, at);
  text_read(log, wide, kScanPieceBytes);
  const bool header = is_header_line(wide);
  text_seek(log, after);
  return header;
}

void clear_slot(LogView& view, int s) {
  view.page_numbers[s] = -1;
  view.page_depths[s] = 0;
  view.page_kinds[s] = kBaseNote;
  view.page_ids[s][0] = 0;
  view.page_names[s][0] = 0;
  view.page_dates[s][0] = 0;
  view.page_titles[s][0] = 0;
}

}  // namespace

EntryRead read_entry(LogView& view, int e, EntryFields& f) {
  f.id[0] = f.name[0] = f.date[0] = f.title[0] = 0;
  f.number = -1;
  f.kind = kBaseNote;
  f.marker = false;
  f.marker_number = 0;
  f.marker_has_number = false;
  if (e < 0 || e > view.last_index) return EntryRead::none;
  char line[kPieceBytes + 1];
  text_seek(view.log, view.offsets[e]);
  int n = text_read(view.log, line, kPieceBytes);
  if (text_eof(view.log)) return EntryRead::none;
  // Where the entry's message ends: at the piece that begins at the next
  // header line's offset, or, past the index's last entry, at a piece that
  // opens a message as the scan reads it. A block that ends there before a
  // line closed it has no title.
  const int64_t next_header = next_header_offset(view, e);
  bool line_start = line[n - 1] == '\n';
  auto message_ends_at = [&](int64_t at) {
    if (next_header >= 0) return at >= next_header;
    return line_start && opens_message(view.log, at, line, n);
  };
  bool ended = false;
  if (!take_header_fields(f, line)) {
    // The date stands on the next line, from its 2nd byte; that line is
    // looked at for nothing else, even when it is the next header line.
    const int64_t at = text_tell(view.log);
    n = text_read(view.log, line, kPieceBytes);
    f.date[0] = 0;
    take_field(f.date, line, std::strlen(line), 1, kDateBytes, 0);
    ended = !text_eof(view.log) && message_ends_at(at);
    line_start = n > 0 && line[n - 1] == '\n';
  }

  EntryKind kind = kBaseNote;
  while (!ended) {
    const int64_t at = text_tell(view.log);
    // The next header line is not read when the index says where it is.
    if (next_header >= 0 && at >= next_header) break;
    n = text_read(view.log, line, kPieceBytes);
    if (text_eof(view.log)) {
      // The log ends inside this header block: the entry keeps the fields
      // it has, an empty title and kind 0.
      f.kind = kBaseNote;
      f.title[0] = 0;
      return EntryRead::cut;
    }
    if (message_ends_at(at)) break;
    line_start = line[n - 1] == '\n';
    const char* marker = find_plain(line, text::kTitleMarker);
    if (marker != nullptr) {
      size_t start = static_cast<size_t>(marker - line) + kTitleMarkerBytes;
      take_field(f.title, line, std::strlen(line), start, kTitleBytes, 0);
      break;
    }
    if (is_deletion_line(line)) {
      take_field(f.title, line, std::strlen(line), 0, kTitleBytes, 0);
      kind = kDeleted;
      break;
    }
    if (has_comment_marker_dbcs(line)) {
      if (!f.marker) {
        f.marker = true;
        f.marker_number = number_at_sixth_byte(line);
        f.marker_has_number = number_stands_at_sixth_byte(line);
      }
      kind = kComment;
    }
    if (is_header_end(line)) break;  // no title: it stays empty
  }
  f.kind = kind;
  return EntryRead::whole;
}

int16_t build_page(LogView& view) {
  const int per_page = view.lines_per_page;
  const int first = index_of(view.cur_page, 0, per_page);
  // A page never holds more entries than the slots leave room for beside the end mark.
  const int slots = per_page < kPageSlots - 1 ? per_page : kPageSlots - 1;
  clear_slot(view, 0);
  // An empty list (an author filter that kept nothing) or a page past the end:
  // the page is empty.
  if (slots <= 0 || first < 0 || first > view.last_index) return 0;

  for (int s = 0;; ++s) {
    const int e = first + s;
    clear_slot(view, s);
    EntryFields f{view.page_ids[s], view.page_names[s], view.page_dates[s], view.page_titles[s]};
    const EntryRead got = read_entry(view, e, f);
    if (got == EntryRead::none) {
      view.page_numbers[s] = -1;  // the page ends before this entry
      return 0;
    }
    view.page_numbers[s] = f.number;
    view.page_kinds[s] = f.kind;
    view.page_depths[s] = view.thread_order == 1 ? view.thread_depths[e] : 0;
    if (got == EntryRead::cut) {
      // The log ends inside this header block: the entry ends the page.
      view.page_numbers[s + 1] = -1;
      return 1;
    }
    if (e >= view.last_index || s == slots - 1) {
      view.page_numbers[s + 1] = -1;
      return 0;
    }
  }
}
