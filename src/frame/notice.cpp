#include "frame/notice.h"

#include <cstring>

#include "frame/texts.h"
#include "platform/grid_console.h"
#include "platform/process.h"

namespace {

// Rows of a block whose distinct rows keep the given gaps, none wider than cap.
int block_height(const NoticeLine* lines, int n, int cap) {
  int height = n > 0 ? 1 : 0;
  // Rows 5, 5 and 9 with cap 2 give 1 + 0 + 2 = 3.
  for (int k = 1; k < n; ++k) {
    int gap = lines[k].row - lines[k - 1].row;
    if (gap < 0) gap = 0;
    height += gap < cap ? gap : cap;
  }
  return height;
}

}  // namespace

void lay_out_notice(const NoticeLine* lines, int n, int rows, int* out_rows) {
  if (n <= 0) return;
  int last = 0;
  for (int k = 0; k < n; ++k) last = lines[k].row > last ? lines[k].row : last;
  if (last <= rows) {
    for (int k = 0; k < n; ++k) out_rows[k] = lines[k].row;
    return;
  }
  // Tried from loosest to tightest. If even consecutive rows do not fit, cap stays 1 and the
  // surplus lines all land on the last row.
  const int kCaps[] = {rows, 2, 1};
  int cap = 1;
  for (int c : kCaps) {
    if (block_height(lines, n, c) <= rows) {
      cap = c;
      break;
    }
  }
  int height = block_height(lines, n, cap);
  // A block of 5 rows on a screen of 10 starts at (10 - 5) / 2 + 1 = row 3.
  int row = height < rows ? (rows - height) / 2 + 1 : 1;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      int gap = lines[k].row - lines[k - 1].row;
      if (gap < 0) gap = 0;
      row += gap < cap ? gap : cap;
    }
    out_rows[k] = row <= rows ? row : rows;
  }
}

void draw_notice(const NoticeLine* lines, int n, int* out_rows) {
  constexpr int kMaxLines = 16;
  if (n > kMaxLines) n = kMaxLines;
  int rows[kMaxLines];
  lay_out_notice(lines, n, console_rows(), rows);
  clear_screen();
  for (int k = 0; k < n; ++k) {
    move_to(lines[k].column, rows[k]);
    set_color(lines[k].color);
    print("%s", lines[k].text);
    if (out_rows != nullptr) out_rows[k] = rows[k];
  }
}

KeyWord notice_key(const NoticeLine* lines, int n) {
  for (;;) {
    KeyWord key = read_key();
    if (scan_of(key) != scan::resize) return key;
    draw_notice(lines, n);
  }
}

bool run_with_terminal(const char* const* argv, bool show_cursor) {
  clear_screen();
  set_color(15);
  uint8_t program_keys[kFkeyTableBytes];
  get_fkeys(program_keys);
  set_fkeys(saved_fkeys);
  set_cursor(show_cursor ? 1 : 0);
  char why[platform::kFailureBytes];
  platform::console().hand_over();
  bool started = argv != nullptr ? platform::run_program(argv, why, sizeof why) : platform::run_user_shell(why, sizeof why);
  platform::console().take_back();
  set_cursor(0);
  set_fkeys(program_keys);
  // A failure must not look like a program that ran and ended at once.
  if (!started) show_notice(0, why);
  return started;
}

void show_notice(int column, const char* text) {
  if (column == 0) {
    const int len = static_cast<int>(std::strlen(text));
    column = len < kScreenColumns ? (kScreenColumns - len) / 2 + 1 : 1;
  }
  const NoticeLine lines[] = {
      {column, 10, 14, text},
      {28, 13, 14, text::kPressAnyKey},
  };
  draw_notice(lines, 2);
  notice_key(lines, 2);  // any key; the key is discarded
}
