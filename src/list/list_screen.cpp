#include "list/list_screen.h"

#include <cstring>

#include "external/handoff.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/author_filter.h"
#include "list/page_builder.h"
#include "log/log_format.h"
#include "log/open_log.h"
#include "log/text_loader.h"
#include "reader/reader.h"
#include "settings/settings.h"

// The list screen: one page of the current list drawn from the page cache,
// a cursor mark over it, and the commands that start everything else.

namespace {

constexpr char kHeadsByNumber[] = "Number   Author          Title\r\n";
constexpr char kHeadsByDate[] = "Date     Author          Title\r\n";
constexpr char kRule[] = "-------- --------------  ------------------------------------------------------";
constexpr int kMarkColumn = 24;
constexpr int kFirstEntryRow = 3;
constexpr int kCounterColumn = 67;

int entry_color(int16_t kind) {
  if (kind == 0) return settings.bas_color;
  if (kind == 1) return settings.res_color;
  return settings.del_color;
}

void draw_mark(const LogView& view) {
  move_to(kMarkColumn, view.cur_row + kFirstEntryRow);
  set_color(settings.csr_color);
  print("%s", settings.shape);
}

// The mark is covered by a full-width blank; the entry line is not redrawn.
void erase_mark(const LogView& view) {
  move_to(kMarkColumn, view.cur_row + kFirstEntryRow);
  print("%s", text::kWideBlank);
}

// Keeps the cursor on an entry of the page drawn last (row 0 on an empty page).
void keep_cursor_on_page(LogView& view) {
  if (view.cur_row > view.page_count - 1) view.cur_row = static_cast<int16_t>(view.page_count - 1);
  if (view.cur_row < 0) view.cur_row = 0;
}

bool names_one_file(const char* spec) {
  return find_dbcs_char(spec, '*') == nullptr && find_dbcs_char(spec, '?') == nullptr;
}

// RETURN: read the message under the cursor. False when the loop must end
// with result -1 (the log is to be read again).
bool read_from_list(LogView& view) {
  const int per_page = lines_per_page;
  const int16_t noted_page = view.cur_page;
  const int16_t noted_row = view.cur_row;
  int16_t rc = read_messages(view, 0);
  if (rc == -99) return false;
  if (rc == 1) {
    view.cur_page = noted_page;
    view.cur_row = noted_row;
  } else if (settings.cursor == 1) {
    ++view.cur_row;
    if (view.cur_row > per_page - 1 && (view.cur_page + 1) * per_page <= view.last_index) {
      view.cur_row = 0;
      ++view.cur_page;
    }
  }
  if (view.cur_page != noted_page) build_page(view);
  view.page_count = draw_list(view);
  keep_cursor_on_page(view);
  return true;
}

// f·3/I and f·4/A: the list is narrowed or made whole, and the cursor stays on
// the number it was on.
void change_list(LogView& view, void (*change)(LogView&)) {
  int16_t number = view.page_numbers[view.cur_row];
  change(view);
  place_cursor_on_number(view, number);
  build_page(view);
  view.page_count = draw_list(view);
  keep_cursor_on_page(view);
}

}  // namespace

int16_t draw_list(LogView& view) {
  const int per_page = lines_per_page;
  set_fkey_labels(0);
  set_color(15);
  clear_screen();
  move_to(1, 1);
  print("%s", settings.chapter == 0 ? kHeadsByNumber : kHeadsByDate);
  print("%s", kRule);
  move_to(kCounterColumn, 1);
  set_color(5);
  print("Page:%d/%d", view.cur_page + 1, view.last_index / per_page + 1);

  // An author text of 15 to 19 bytes makes the line longer than 80 columns:
  // the console cuts it rather than let it run onto the next row.
  set_wrap(0);
  int drawn = 0;
  for (int s = 0; s < per_page && s < kPageSlots; ++s) {
    if (view.page_numbers[s] == -1) break;
    set_color(entry_color(view.page_kinds[s]));
    const char* author = settings.author == 0 ? view.page_ids[s] : view.page_names[s];
    move_to(1, s + kFirstEntryRow);
    if (settings.chapter == 0) {
      print(" %06d  %-14s  %-54s", view.page_numbers[s], author, view.page_titles[s]);
    } else {
      print("%-8s %-14s  %-54s", view.page_dates[s], author, view.page_titles[s]);
    }
    ++drawn;
  }
  set_wrap(1);
  return static_cast<int16_t>(drawn);
}

int16_t turn_page(LogView& view, int direction) {
  const int per_page = lines_per_page;
  if (direction < 0 && (view.cur_page - 1) * per_page < 0) return -1;
  if (direction > 0 && (view.cur_page + 1) * per_page > view.last_index) return -1;
  view.cur_page = static_cast<int16_t>(view.cur_page + (direction < 0 ? -1 : 1));
  build_page(view);
  return draw_list(view);
}

int16_t browse_log(LogView& view) {
  if (open_log(view) != 0) return 1;
  build_page(view);
  view.page_count = draw_list(view);
  int16_t result = 0;
  bool running = true;
  while (running) {
    view.history_depth = 0;
    const bool has_entries = view.page_count > 0;
    if (has_entries) draw_mark(view);
    KeyWord key = read_key();
    switch (scan_of(key)) {
      case scan::up:
        if (view.cur_row != 0) {
          erase_mark(view);
          --view.cur_row;
        }
        break;
      case scan::down:
        if (view.cur_row < view.page_count - 1) {
          erase_mark(view);
          ++view.cur_row;
        }
        break;
      case scan::roll_up:
      case scan::left: {
        int16_t drawn = turn_page(view, +1);
        if (drawn != -1) view.page_count = drawn;
        if (view.cur_row > view.page_count - 1) {
          erase_mark(view);
          view.cur_row = static_cast<int16_t>(view.page_count - 1);
          keep_cursor_on_page(view);
        }
        break;
      }
      case scan::roll_down:
      case scan::right: {
        int16_t drawn = turn_page(view, -1);
        if (drawn != -1) view.page_count = drawn;
        break;
      }
      case scan::enter:
        if (has_entries && !read_from_list(view)) {
          result = -1;
          running = false;
        }
        break;
      case scan::f6:
      case scan::v:
        if (has_entries) {
          read_messages(view, 1);
          view.page_count = draw_list(view);
        }
        break;
      case scan::f7:
      case scan::e:
      case scan::f8:
      case scan::w:
        if (has_entries) {
          int mode = scan_of(key) == scan::f7 || scan_of(key) == scan::e ? 2 : 3;
          if (read_messages(view, mode) == -99) {
            result = -99;
            running = false;
          } else {
            view.page_count = draw_list(view);
          }
        }
        break;
      case scan::f1:
      case scan::m:
        settings.chapter = static_cast<int16_t>(1 - settings.chapter);
        view.page_count = draw_list(view);
        break;
      case scan::f2:
      case scan::n:
        settings.author = static_cast<int16_t>(1 - settings.author);
        view.page_count = draw_list(view);
        break;
      case scan::f10:
      case scan::d:
        run_shell(view);
        view.page_count = draw_list(view);
        break;
      case scan::f3:
      case scan::i:
        if (get_filtered(view) == 0 && has_entries) change_list(view, filter_by_author);
        break;
      case scan::f4:
      case scan::a:
        if (get_filtered(view) == 1) change_list(view, show_all);
        break;
      case scan::esc:
        result = -99;
        if (names_one_file(view.file_spec)) std::strcpy(view.file_spec, "*.*");
        running = false;
        break;
      case scan::q:
        result = 0;
        running = false;
        break;
      default:
        break;
    }
  }
  close_log(view);
  clear_screen();
  return result;
}
