#include "log/open_log.h"

#include <cstdint>
#include <cstring>

#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"
#include "log/index_cache.h"
#include "log/log_format.h"
#include "select/selector.h"
#include "settings/settings.h"

namespace {

bool is_pattern(const char* spec) {
  return find_dbcs_char(spec, '*') != nullptr || find_dbcs_char(spec, '?') != nullptr;
}

constexpr int kCountColumn = 34;

const NoticeLine kProgressLines[] = {
    {20, 5, 15, text::kProgressTitle},
    {17, 15, 15, text::kProgressWait},
    {20, 17, 15, text::kProgressCount},
    {44, 17, 15, text::kProgressAbort},
};
constexpr int kProgressLineCount = 4;

// The row of the count on the progress screen for the console's rows.
int count_row_for_rows() {
  int rows[kProgressLineCount];
  lay_out_notice(kProgressLines, kProgressLineCount, console_rows(), rows);
  return rows[2];
}

void show_progress_screen() { draw_notice(kProgressLines, kProgressLineCount); }

void show_count(int row, int n) {
  set_color(15);
  move_to(kCountColumn, row);
  print("%4d  ", n);
}

}  // namespace

int scan_log(LogView& view) {
  char piece[82];
  int n = 0;
  int count_row = count_row_for_rows();
  for (;;) {
    int64_t position = text_tell(view.log);
    // Offsets are 32-bit: what lies beyond 2 GiB cannot be indexed.
    if (position > INT32_MAX) break;
    if (text_read(view.log, piece, 81) == 0) break;
    if (is_header_line(piece)) {
      int16_t number = number_at_sixth_byte(piece);
      view.numbers[n] = view.all_numbers[n] = number;
      view.offsets[n] = view.all_offsets[n] = static_cast<int32_t>(position);
      ++n;
      show_count(count_row, n);
    }
    KeyWord key = key_ready();
    if (key == keys::esc) break;
    if (scan_of(key) == scan::resize) {
      // The size changed under the scan: the screen is laid out anew, the
      // count as far as it got.
      read_key();
      follow_page_height(view);
      show_progress_screen();
      count_row = count_row_for_rows();
      if (n > 0) show_count(count_row, n);
    }
    if (n >= kMaxEntries) break;
  }
  return n;
}

int16_t open_log(LogView& view) {
  set_filtered(view, 0);
  if (view.reopen == 0) {
    if (is_pattern(view.file_spec)) {
      if (select_log(view) != 0) {
        clear_screen();
        return 1;
      }
    } else {
      std::strcpy(view.log_path, view.file_spec);
    }
  }
  view.reopen = 0;
  if (!text_open(view.log, view.log_path)) {
    print_banner_message(text::kNoFileMessage);
    return 1;
  }
  clear_screen();
  set_color(15);
  view.log_stamp = text_stamp(view.log);
  if (read_index_file(view) != 0) {
    show_progress_screen();
    text_seek(view.log, 0);
    int n = scan_log(view);
    if (n == 0) {
      print_banner_message(text::kNoLogMessage);
      return 1;
    }
    view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
    if (settings.save == 1) write_index_file(view);
  }
  view.cur_page = 0;
  view.cur_row = 0;
  view.history_depth = 0;
  if (settings.page == 1) view.cur_page = static_cast<int16_t>(view.last_index / lines_per_page);
  flush_keys();
  return 0;
}
