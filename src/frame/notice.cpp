/*
 * Places a notice's lines on the rows available, draws them and waits for a key. lay_out_notice
 * measures the block with block_height under ever narrower gaps until it fits, and notice_key
 * draws the same lines again after a size change.
 */
#include "frame/notice.h"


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
