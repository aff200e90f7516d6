/*
 * Applies text output to an in-memory grid of Shift_JIS cells and marks changed rows dirty, so a
 * backend can redraw just those. write() splits bytes into characters, put_byte() stores each cell
 * at the output position, and line_feed() moves down or scrolls. The move off a full row waits in
 * pending_wrap until another character comes. Function-key labels and the prompt line are held
 * apart from the cells and share labels_dirty. A console must be set with set_console() before the
 * first call of console().
 */
#include "platform/grid_console.h"

#include <cstring>
#include <ctime>

namespace platform {

namespace {
Console* active = nullptr;
}  // namespace

Console& console() { return *active; }
void set_console(Console* c) { active = c; }

bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail_byte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The blanks take the current colour but never reverse, while rows that scrolling or insert_line()
// bring in have the default colour 7.
void Console::clear() {
  for (int r = 0; r < screen_.rows; ++r) {
    for (Cell& c : screen_.cells[r]) c = Cell{' ', screen_.color, false, CellPart::single};
    screen_.dirty[r] = true;
  }
  screen_.col = 0;
  screen_.row = 0;
  screen_.pending_wrap = false;
}

// One terminal row is left for the labels and the rest is held to 4 to 41 text rows: 25 gives 24,
// 60 gives 41. Cells stay as they are; an output row that would fall outside moves to the last
// row.
void Console::take_rows(int terminal_rows) {
  int rows = terminal_rows - 1;
  if (rows > kMaxTextRows) rows = kMaxTextRows;
  if (rows < kMinRows - 1) rows = kMinRows - 1;
  if (screen_.row >= rows) screen_.row = rows - 1;
  screen_.rows = rows;
  for (int r = 0; r < rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
}

// Counts from 1, unlike the stored position. A position outside the text area changes nothing, not
// even a pending wrap.
void Console::move_to(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > screen_.rows) return;
  screen_.col = column - 1;
  screen_.row = row - 1;
  screen_.pending_wrap = false;
}

void Console::set_color(int color) { screen_.color = static_cast<uint8_t>(color & 7); }

// The whole attribute word: its colour bits and its reverse bit.
void Console::set_attr(int word) {
  // 0x205 gives colour 5 in reverse; 0x005 gives the same colour with reverse off.
  screen_.color = static_cast<uint8_t>(word & 7);
  screen_.reverse = (word & 0x200) != 0;
}

void Console::set_wrap(bool on) { screen_.wrap = on; }
void Console::set_cursor(bool visible) { screen_.cursor_visible = visible; }

// One row down; below the last row the text area moves up one row. The rows
// keep their dirty marks as they move, since a backend moves what it shows
// alike (before_scroll), and only the new blank row needs drawing.
void Console::line_feed() {
  if (screen_.row + 1 < screen_.rows) {
    ++screen_.row;
    return;
  }
  before_scroll();
  int last = screen_.rows - 1;
  std::memmove(&screen_.cells[0], &screen_.cells[1], sizeof(screen_.cells[0]) * static_cast<size_t>(last));
  std::memmove(&screen_.dirty[0], &screen_.dirty[1], sizeof(screen_.dirty[0]) * static_cast<size_t>(last));
  for (Cell& c : screen_.cells[last]) c = Cell{};
  screen_.dirty[last] = true;
}

void Console::next_row_for_wrap() {
  screen_.pending_wrap = false;
  screen_.col = 0;
  line_feed();
}

void Console::put_byte(uint8_t b, CellPart part) {
  Cell& c = screen_.cells[screen_.row][screen_.col];
  c.byte = b;
  c.color = screen_.color;
  c.reverse = screen_.reverse;
  c.part = part;
  screen_.dirty[screen_.row] = true;
  if (screen_.col + 1 < kColumns) {
    ++screen_.col;
  } else {
    // Column 80 written: the next byte goes to the next row, so a row filled
    // exactly on the last row does not scroll.
    screen_.pending_wrap = true;
  }
}

void Console::write(const char* text, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (b == '\r') {
      screen_.col = 0;
      screen_.pending_wrap = false;
      continue;
    }
    // A line feed keeps the column, so starting at the left edge takes '\r' as well. Clearing the
    // pending wrap lets a full row followed by '\n' go down one row, not two.
    if (b == '\n') {
      screen_.pending_wrap = false;
      line_feed();
      continue;
    }
    // Nothing is carried over between calls: a lead byte at the end of the text becomes a single
    // cell, so both halves must come in one call.
    bool pair = is_lead_byte(b) && i + 1 < n && is_trail_byte(p[i + 1]);
    int width = pair ? 2 : 1;
    // A double-byte character is never split: it moves to the next row. With
    // wrapping off, the rest of the text up to the next line break is cut.
    if (screen_.pending_wrap || screen_.col + width > kColumns) {
      if (!screen_.wrap) {
        // Needed when a pair meets column 80 with one cell free: without the mark, a later single
        // byte would still slip into that cell.
        screen_.pending_wrap = true;
        if (pair) ++i;
        continue;
      }
      next_row_for_wrap();
    }
    if (pair) {
      put_byte(b, CellPart::lead);
      put_byte(p[i + 1], CellPart::trail);
      ++i;
    } else {
      put_byte(b, CellPart::single);
    }
  }
}

// With 23 rows and the output on row 5 (from 0), 17 rows move down and the last one is lost. On
// the last row nothing moves and it is just blanked. The output position stays.
void Console::insert_line() {
  int r = screen_.row;
  before_insert_line(r);
  size_t below = static_cast<size_t>(screen_.rows - 1 - r);
  std::memmove(&screen_.cells[r + 1], &screen_.cells[r], sizeof(screen_.cells[0]) * below);
  std::memmove(&screen_.dirty[r + 1], &screen_.dirty[r], sizeof(screen_.dirty[0]) * below);
  for (Cell& c : screen_.cells[r]) c = Cell{};
  screen_.dirty[r] = true;
}

// The saved screen may have another number of rows: rows it lacks become blank, and an output row
// beyond the present area goes to the last row.
void Console::restore_text(const Screen& saved) {
  const int rows = saved.rows < screen_.rows ? saved.rows : screen_.rows;
  for (int r = 0; r < screen_.rows; ++r) {
    for (int c = 0; c < kColumns; ++c) screen_.cells[r][c] = r < rows ? saved.cells[r][c] : Cell{};
    screen_.dirty[r] = true;
  }
  screen_.col = saved.col;
  screen_.row = saved.row < screen_.rows ? saved.row : screen_.rows - 1;
  screen_.pending_wrap = saved.pending_wrap;
  screen_.color = saved.color;
  screen_.reverse = saved.reverse;
  screen_.wrap = saved.wrap;
  screen_.cursor_visible = saved.cursor_visible;
}

void Console::get_fkeys(uint8_t* table) const { std::memcpy(table, screen_.fkeys, kFkeyBytes); }

void Console::set_fkeys(const uint8_t* table) {
  std::memcpy(screen_.fkeys, table, kFkeyBytes);
  screen_.labels_dirty = true;
}

// Each key has 16 bytes, so key 10 starts at offset 144. Text is cut at 15 bytes, which keeps a
// terminating zero.
void Console::set_fkey(int n, const char* text) {
  if (n < 1 || n > 10) return;
  uint8_t* entry = screen_.fkeys + (n - 1) * kFkeyEntry;
  std::memset(entry, 0, kFkeyEntry);
  size_t len = std::strlen(text);
  if (len > kFkeyEntry - 1) len = kFkeyEntry - 1;
  std::memcpy(entry, text, len);
  screen_.labels_dirty = true;
}

void Console::open_prompt_line(const char* text, size_t n, int cursor_column) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t len = 0;
  while (len < n) {
    size_t w = is_lead_byte(p[len]) && len + 1 < n && is_trail_byte(p[len + 1]) ? 2 : 1;
    // A pair arriving at 79 bytes would need 81 columns, so the text ends there at 79.
    if (len + w > kColumns) break;
    len += w;
  }
  std::memcpy(screen_.prompt, p, len);
  screen_.prompt_len = static_cast<int>(len);
  if (cursor_column < 0) cursor_column = 0;
  if (cursor_column > kColumns - 1) cursor_column = kColumns - 1;
  screen_.prompt_cursor = cursor_column;
  screen_.prompt_open = true;
  screen_.labels_dirty = true;
}

void Console::close_prompt_line() {
  // Closing twice is harmless and does not cause the labels to be redrawn.
  if (!screen_.prompt_open) return;
  screen_.prompt_open = false;
  screen_.prompt_len = 0;
  screen_.labels_dirty = true;
}

long long Console::now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
