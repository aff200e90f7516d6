#include "list/author_filter.h"

#include <cstring>

#include "frame/log_view.h"
#include "log/log_format.h"
#include "platform/text_stream.h"

namespace {

constexpr int kIdReadBytes = 99;     // the cursor entry's header line, for its ID
constexpr int kMatchReadBytes = 80;  // every entry's header line, for the match
constexpr int kIdMaxBytes = 49;

// The ID text of a header line: from two bytes after its first ',' up to the
// first '(' (stepping over double-byte characters), at most 49 bytes. False
// when the line has no ',' or nothing follows it there: the ID would then come
// from outside the line, or be empty and match every entry.
bool id_of_header(const char* line, char* id) {
  const char* comma = std::strchr(line, ',');
  if (comma == nullptr || comma[1] == 0) return false;
  const char* start = comma + 2;
  size_t n = std::strlen(start);
  if (n > kIdMaxBytes) n = kIdMaxBytes;
  char text[kIdMaxBytes + 1];
  std::memcpy(text, start, n);
  text[n] = 0;
  const char* paren = find_dbcs_char(text, '(');
  if (paren != nullptr) text[paren - text] = 0;
  if (text[0] == 0) return false;
  std::memcpy(id, text, std::strlen(text) + 1);
  return true;
}

}  // namespace

// The list keeps the entries whose header line holds the ID text of the entry
// under the cursor within its first 80 bytes, in log order, in place in the
// current list's arrays.
void filter_by_author(LogView& view) {
  if (get_filtered(view) == 1) return;
  const int cursor = cursor_index(view);
  if (cursor < 0 || cursor > view.last_index) return;
  char line[kIdReadBytes + 1];
  if (!text_seek(view.log, view.offsets[cursor])) return;
  text_read(view.log, line, kIdReadBytes);
  if (text_eof(view.log)) return;
  if (!id_of_header(line, view.filter_id)) return;
  set_filtered(view, 1);
  int kept = 0;
  for (int i = 0; i <= view.last_index; ++i) {
    if (!text_seek(view.log, view.offsets[i])) continue;
    text_read(view.log, line, kMatchReadBytes);
    if (find_plain(line, view.filter_id) == nullptr) continue;
    view.offsets[kept] = view.offsets[i];
    view.numbers[kept] = view.numbers[i];
    ++kept;
  }
  view.last_index = static_cast<int16_t>(kept - 1);
}

void show_all(LogView& view) {
  set_filtered(view, 0);
  for (int i = 0; i <= view.all_last_index; ++i) {
    view.offsets[i] = view.all_offsets[i];
    view.numbers[i] = view.all_numbers[i];
  }
  view.last_index = view.all_last_index;
}

// The first entry with the number; when the list has none (the entry under the
// cursor did not match its own ID because that ID reaches past the 80 bytes
// compared), the first entry of the list. An empty list leaves page and row 0.
void place_cursor_on_number(LogView& view, int16_t number) {
  int found = 0;
  for (int i = 0; i <= view.last_index; ++i) {
    if (view.numbers[i] == number) {
      found = i;
      break;
    }
  }
  set_cursor_index(view, found);
}
