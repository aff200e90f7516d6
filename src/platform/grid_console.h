// The console: a grid of Shift_JIS byte cells with the label row, and the
// keyboard. The drawing rules live here once, on the grid; a backend shows the
// grid (the terminal) or just keeps it (the in-memory console of the tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

namespace platform {

constexpr int kColumns = 80;
constexpr int kMaxTextRows = 41;  // a page of the list stays within 40 slots
constexpr int kMinRows = 5;       // terminal rows, label row included
constexpr int kFkeyBytes = 386;

// A terminal in which no screen fits: fewer than 80 columns or 5 rows.
inline bool too_small_for_screens(int columns, int rows) { return columns < kColumns || rows < kMinRows; }
constexpr int kFkeyEntry = 16;

enum class CellPart : uint8_t { single, lead, trail };

struct Cell {
  uint8_t byte = ' ';
  uint8_t color = 7;
  bool reverse = false;
  CellPart part = CellPart::single;
};

struct Screen {
  int rows = 23;  // text rows
  Cell cells[kMaxTextRows][kColumns];
  int col = 0;  // output position, 0-based
  int row = 0;
  // Column 80 written: the next byte goes to the next row (with wrapping off,
  // it and the rest up to the next line break are cut).
  bool pending_wrap = false;
  uint8_t color = 7;
  bool reverse = false;
  bool wrap = true;
  bool cursor_visible = true;
  uint8_t fkeys[kFkeyBytes] = {};
  bool dirty[kMaxTextRows] = {};
  bool labels_dirty = true;
  // A prompt line standing on the bottom row in place of the labels while it
  // is open, with the cursor shown at prompt_cursor (0-based column).
  bool prompt_open = false;
  uint8_t prompt[kColumns] = {};
  int prompt_len = 0;
  int prompt_cursor = 0;
};

bool is_lead_byte(uint8_t b);
// A byte that can follow a lead byte as the second half of a character.
bool is_trail_byte(uint8_t b);

class Console {
 public:
  virtual ~Console() = default;

  void clear();
  void move_to(int column, int row);
  void set_color(int color);
  void set_attr(int word);
  void set_wrap(bool on);
  void write(const char* text, size_t n);
  void insert_line();
  void set_cursor(bool visible);
  void get_fkeys(uint8_t* table) const;
  void set_fkeys(const uint8_t* table);
  void set_fkey(int n, const char* text);
  int rows() const { return screen_.rows; }
  // The terminal is smaller than any screen needs: it says so instead of
  // showing the grid, and only Q is read until it is large enough again (Q
  // then ends the program: see keys::quit).
  bool too_small() const { return too_small_; }
  const Screen& screen() const { return screen_; }
  // The text area as it stands (cells, output position, attribute), and the
  // same put back whole; the label row is left as it is.
  void save_text(Screen& out) const { out = screen_; }
  void restore_text(const Screen& saved);
  // Shows Shift_JIS text on the bottom row in place of the labels (cut at 80
  // columns, never inside a character), the cursor at cursor_column
  // (0-based); closing it brings the labels back.
  void open_prompt_line(const char* text, size_t n, int cursor_column);
  void close_prompt_line();

  // The character of the key read last (Unicode), 0 when it carried none.
  uint32_t key_char() const { return key_char_; }
  // A short beep or flash.
  virtual void alert() {}
  // A monotonic clock in milliseconds.
  virtual long long now_ms();

  // Takes the terminal over; false with a reason in why when it cannot be used.
  virtual bool begin(char* why, size_t why_size) {
    (void)why;
    (void)why_size;
    return true;
  }
  // Gives the terminal back as the user had it.
  virtual void end() {}
  // Around another program: the terminal is handed over with the label row
  // gone, and taken back with the grid repainted.
  virtual void hand_over() {}
  virtual void take_back() {}
  // A message for the error stream, in Shift_JIS. While the terminal is taken
  // over it is kept and written once the terminal is given back.
  virtual void report(const char* text, size_t n) = 0;

  virtual uint16_t read_key() = 0;
  virtual uint16_t key_ready() = 0;
  virtual int shift_state() = 0;
  virtual void flush_keys() = 0;
  // What the grid holds goes to the terminal now, not only when a key is
  // waited for (the screen is up while a job runs that takes no key).
  virtual void show() {}

 protected:
  // Called before the grid's text area moves up one row, and before rows move
  // down at an inserted line, so a backend moves what it shows alike: the
  // rows keep their dirty marks as they move, and only the new blank row is
  // marked for drawing.
  virtual void before_scroll() {}
  virtual void before_insert_line(int /*row*/) {}
  // The grid takes the text rows of a terminal of `terminal_rows` rows (the
  // label row below them), as many as a page of the list can use.
  void take_rows(int terminal_rows);
  // Whether a key read now reaches the screens: while the terminal is too
  // small only Q does (and the size change that ends that state).
  bool key_passes(uint16_t key) const { return !too_small_ || key == keys::resize || scan_of(key) == scan::q; }
  // What the screens read for a key that passes: Q while the terminal is too
  // small is keys::quit, and so is every key read after it, so that each
  // screen in turn leaves until the program has ended.
  uint16_t as_read(uint16_t key) {
    if (too_small_ && scan_of(key) == scan::q) quitting_ = true;
    return quitting_ ? keys::quit : key;
  }
  Screen screen_;
  bool too_small_ = false;
  bool quitting_ = false;
  uint32_t key_char_ = 0;

 private:
  void put_byte(uint8_t b, CellPart part);
  void line_feed();
  void next_row_for_wrap();
};

Console& console();
void set_console(Console* c);

}  // namespace platform
