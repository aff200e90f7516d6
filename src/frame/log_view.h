// The one state record of the program, and the capacities it is built around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "frame/settings_record.h"
#include "platform/text_stream.h"

constexpr int kMaxEntries = 2000;   // index entries of a log
constexpr int kLineSlots = 700;     // line buffers of a loaded message
constexpr int kLineBytes = 82;      // bytes per line buffer (80 + line feed + zero)
constexpr int kPageSlots = 40;      // page cache slots
constexpr int kHistoryMax = 100;    // reading history entries
constexpr int kPathBytes = 4096;    // host path fields

using LineBuffer = char[kLineBytes];

// How much of its log an index holds.
enum class IndexEnd : uint8_t {
  whole,          // every header line of the log
  first_entries,  // the first kMaxEntries, and header lines follow them
  first_2gib,     // those in the first 2 GiB, as far as 32-bit offsets reach
};

// An array on the heap owned by the record that holds it: obtained zero-filled
// (a failure leaves it empty) and given back when it is released, replaced or
// its holder ends. It reads as a plain pointer.
template <typename T>
class HeapArray {
 public:
  HeapArray() = default;
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { std::free(data_); }
  bool allocate(size_t n) {
    std::free(data_);
    data_ = static_cast<T*>(std::calloc(n, sizeof(T)));
    return data_ != nullptr;
  }
  void release() {
    std::free(data_);
    data_ = nullptr;
  }
  operator T*() const { return data_; }
  T* get() const { return data_; }

 private:
  T* data_ = nullptr;
};

// Each field says who writes it (w:) and who reads it (r:). The names are the
// files' subjects: app (the program and its view cycle), open_log (the log
// opened and its index built), scan, cache (the index cache), loader (the
// message text loader), page (the page builder), list (the list screen),
// filter (the author filter), search (the pass over the log and its screen),
// navigation and reader, hand-offs, selector, settings, and frame (the size
// change, follow_page_height).
struct LogView {
  // w: open_log opens, hand-offs close and reopen around the editor, loader
  // and app close. r: open_log, scan, cache, loader, page, filter, search,
  // navigation, reader, hand-offs.
  TextStream log;
  HeapArray<int32_t> offsets;       // [kMaxEntries] current list. w: scan, cache, filter, search. r: page, filter, search, reader
  HeapArray<int16_t> numbers;       // [kMaxEntries] w: scan, cache, filter, search. r: filter, search, navigation, reader
  HeapArray<int32_t> all_offsets;   // [kMaxEntries] full list. w: scan, cache. r: cache, page, filter, navigation, reader
  HeapArray<int16_t> all_numbers;   // [kMaxEntries] w: scan, cache. r: cache, filter, navigation, reader
  HeapArray<LineBuffer> lines;      // [kLineSlots] w: loader (app allocates). r: navigation, reader, search, hand-offs
  char filter_id[50] = {};          // w: filter. r: filter, reader
  // The page cache: w: page alone. r: list (page_numbers also the filter).
  char page_names[kPageSlots][20] = {};
  char page_ids[kPageSlots][20] = {};
  char page_titles[kPageSlots][80] = {};
  char page_dates[kPageSlots][10] = {};
  HeapArray<int16_t> page_numbers;  // [kPageSlots] -1 in the slot after the last
  HeapArray<int16_t> page_kinds;    // [kPageSlots] an EntryKind each
  int16_t page_depths[kPageSlots] = {};  // a comment's depth in thread order, else 0
  int16_t last_index = 0;           // w: open_log, cache, filter, search. r: cache, page, list, filter, search, navigation, reader
  int16_t all_last_index = 0;       // w: open_log, cache. r: filter, navigation
  IndexEnd index_end = IndexEnd::whole;  // of the full list. w: open_log, cache. r: list
  // The list cursor. w: app (a new list), list, filter, search, reader, frame
  // (the same entry after a size change). r: page, list, filter, search,
  // navigation, reader
  int16_t cur_page = 0;
  int16_t cur_row = 0;
  HeapArray<int16_t> history;       // positions 0 … kHistoryMax. w and r: navigation, reader
  int16_t history_depth = 0;        // w: app, list, navigation, reader. r: navigation, reader
  int16_t page_count = 0;           // w and r: list
  int16_t filtered = 0;             // use set_filtered / get_filtered. w: app (0), filter, search. r: list, filter, reader
  // The search: the text searched last (Shift_JIS, zero-terminated), kept
  // for a repeat; search_on while its matches are shown in reverse video (a
  // search sets it, A in the list and a new list clear it, both through the
  // search); narrowed while the current list holds only the messages that
  // hold it (filtered is then 1 too).
  char search_text[61] = {};        // w: search. r: search
  int16_t search_on = 0;            // w: search. r: search, navigation, reader
  int16_t narrowed = 0;             // w: search (cleared with search_on). r: reader
  // The order of the current list: 0 log order, 1 thread order (each base
  // note followed by its comments, theirs after each); kept from one view
  // cycle to the next. While it is 1 the current list's arrays hold the
  // thread order and thread_depths[i] the depth of entry i (0 for a root).
  // w: list. r: page, list, reader
  int16_t thread_order = 0;
  HeapArray<int16_t> thread_depths;  // [kMaxEntries] w: list. r: page
  char temp_path[kPathBytes] = {};  // w: settings. r: hand-offs
  DosStamp log_stamp;               // w: open_log. r: cache, hand-offs
  DosStamp new_log_stamp;           // w and r: hand-offs
  char home_dir[kPathBytes] = {};   // w: app. r: hand-offs
  char log_path[kPathBytes] = {};   // w: app, selector. r: open_log, cache, hand-offs
  char file_spec[kPathBytes] = {};  // w: app, list (ESC: "*.*"). r: app, list, selector
  const char* argument = nullptr;   // the log or pattern as typed, for messages. w and r: app
  char noted_log[kPathBytes] = {};  // the log named last for its encoding (Shift_JIS). w and r: app
  int16_t reopen = 0;               // w: app (0, and back to 0 once reopened), reader (1). r: app
  // The results of a search of the selector's logs, kept from one view cycle
  // to the next while ESC from the list leads back to them. w and r: app
  std::shared_ptr<void> archive_results;
  // Cached entries not yet checked against the log (an empty range when
  // unchecked_first >= unchecked_end), and whether what follows the last
  // entry is still to be looked at, and whether how much of the log the index
  // holds (index_end) is still to be found. w: open_log, cache. r: cache, app
  int16_t unchecked_first = 0;
  int16_t unchecked_end = 0;
  bool unchecked_tail = false;
  bool unchecked_index_end = false;
  // List entries per page; the reader shows lines_per_page + 1 text rows.
  // w: app (the console's rows − 2), frame (after a size change). r: every screen
  int16_t lines_per_page = 22;
  Settings settings;                // w: settings (VELDIS.CFG), list (M, N). r: every screen, app
};

// A place in the current list: the page (from 0) and the row on it (from 0).
struct ListPlace {
  int16_t page = 0;
  int16_t row = 0;
};

// The page and row of list index `index` on pages of per_page entries, and
// the index of a page and row (pages of fewer than 1 entry are taken as 1).
inline ListPlace place_of(int index, int per_page) {
  if (per_page < 1) per_page = 1;
  return {static_cast<int16_t>(index / per_page), static_cast<int16_t>(index % per_page)};
}
inline int index_of(int page, int row, int per_page) { return page * (per_page < 1 ? 1 : per_page) + row; }

// The list index under the list cursor (cur_page, cur_row) on the view's
// pages, and the cursor put on an index.
inline int cursor_index(const LogView& view) { return index_of(view.cur_page, view.cur_row, view.lines_per_page); }
inline void set_cursor(LogView& view, ListPlace place) {
  view.cur_page = place.page;
  view.cur_row = place.row;
}
inline void set_cursor_index(LogView& view, int index) { set_cursor(view, place_of(index, view.lines_per_page)); }

// After the terminal's rows changed: lines_per_page becomes the console's rows
// minus 2 (at most kPageSlots − 1), and the list cursor (cur_page, cur_row)
// stays on the same entry of the current list, its page and row counted anew.
// False when the page height stayed as it was.
bool follow_page_height(LogView& view);

inline void set_filtered(LogView& view, int16_t value) { view.filtered = value; }
inline int16_t get_filtered(const LogView& view) { return view.filtered; }

// Obtains the separately allocated arrays, zero-filled. False when any failed.
bool allocate_index_arrays(LogView& view);
// Obtains the 700 line buffers. False when they could not be had.
bool allocate_line_buffers(LogView& view);
// Gives every array back before the record ends (which gives them back too).
void release_buffers(LogView& view);
