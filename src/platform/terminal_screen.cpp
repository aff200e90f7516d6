#include "platform/terminal_screen.h"

#include <curses.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/charset.h"

namespace platform {

namespace {

// Colour numbers 0 … 7 as curses colours, on black.
const short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal's character for a double-byte cell pair and its width, or 0
// when it does not show: no mapping, a private-use code (a user-defined
// character the terminal has no glyph for), or a width the grid cannot keep.
wchar_t pair_char(uint8_t lead, uint8_t trail, int& width) {
  uint32_t uc = sjis_pair_to_unicode(lead, trail);
  if (uc == 0 || (uc >= 0xE000 && uc <= 0xF8FF)) return 0;
  width = wcwidth(static_cast<wchar_t>(uc));
  return width == 1 || width == 2 ? static_cast<wchar_t>(uc) : 0;
}

// A cell as a clear leaves it: blank in the terminal's own colours, and
// nothing written there since the clear. Only a clear of the whole screen, of
// a whole row, or a row that scrolls in leaves a cell so: a terminal keeps
// the cells an erase from the middle of a row blanks (and the other half of a
// wide character partly overwritten) apart from cleared ones, as blanks of
// their own. Only the blanks at the end of a row are left cleared; any other
// cell is written.
constexpr Cell kErased{' ', 0xFF, false, CellPart::single};
// A cell whose look on the terminal is not known exactly: never taken for
// what a screen wants.
constexpr Cell kUnknown{' ', 0xFE, false, CellPart::single};
constexpr int kDefaultColors = -2;  // attributes reset: the terminal's own colours

bool same_cell(const Cell& a, const Cell& b) {
  return a.byte == b.byte && a.part == b.part && a.color == b.color && a.reverse == b.reverse;
}

bool plain_blank(const Cell& c) { return c.byte == ' ' && c.part == CellPart::single && !c.reverse; }

void encode(const TerminalScreen& ts, Glyph& g, wchar_t uc) {
  if (uc >= 0x20 && uc < 0x7F && ts.ascii_as_is) {
    g.bytes[0] = static_cast<char>(uc);
    g.len = 1;
    return;
  }
  char mb[MB_LEN_MAX];
  mbstate_t st{};
  size_t n = wcrtomb(mb, uc, &st);
  if (n == static_cast<size_t>(-1) || n > sizeof g.bytes) {
    mb[0] = '?';
    n = 1;
  }
  std::memcpy(g.bytes, mb, n);
  g.len = static_cast<uint8_t>(n);
}

// A double-byte pair as the terminal shows it: a wide character, a narrow
// one, or none (no mapping, a private-use code, a width the grid cannot keep).
const Glyph& pair_glyph(TerminalScreen& ts, uint8_t lead, uint8_t trail) {
  Glyph* g = &ts.odd_glyph;
  if (is_lead_byte(lead) && trail >= 0x40 && trail <= 0xFC) {
    const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
    PairSlot& slot = ts.pair_slots[pair_slot_of(code)];
    if (slot.code == code) return slot.glyph;
    slot.code = code;
    g = &slot.glyph;
  }
  int width = 0;
  wchar_t uc = pair_char(lead, trail, width);
  *g = Glyph{};
  if (uc == 0) {
    g->kind = Glyph::none;
  } else {
    g->kind = width == 2 ? Glyph::wide : Glyph::narrow;
    encode(ts, *g, uc);
  }
  return *g;
}

// For each of f·1 … f·10: the key number right-aligned in 2 columns, its
// 5-character label in reverse video, a blank. Without any label installed
// (the terminal's own state) the row stays blank.
void label_cells(const Screen& grid, Cell* out) {
  for (int c = 0; c < kColumns; ++c) out[c] = Cell{};
  // An open prompt takes the row: its text, the rest blank.
  if (grid.prompt_open) {
    int n = grid.prompt_len < kColumns ? grid.prompt_len : kColumns;
    for (int k = 0; k < n; ++k) out[k].byte = grid.prompt[k];
    for (int k = 0; k + 1 < n; ++k) {
      if (is_lead_byte(out[k].byte) && is_trail_byte(out[k + 1].byte)) {
        out[k].part = CellPart::lead;
        out[k + 1].part = CellPart::trail;
        ++k;
      }
    }
    return;
  }
  bool any = false;
  for (int n = 0; n < 10; ++n) any = any || grid.fkeys[n * kFkeyEntry] != 0;
  if (!any) return;
  for (int n = 0; n < 10; ++n) {
    Cell* cells = out + n * 8;
    char number[3];
    std::snprintf(number, sizeof number, "%2d", n + 1);
    const uint8_t* entry = grid.fkeys + n * kFkeyEntry;
    bool ended = false;
    for (int k = 0; k < 8; ++k) {
      Cell& c = cells[k];
      c.color = 7;
      c.reverse = k >= 2 && k < 7;
      if (k < 2) {
        c.byte = static_cast<uint8_t>(number[k]);
      } else if (k < 7) {
        if (entry[k - 2] == 0) ended = true;
        c.byte = ended ? ' ' : entry[k - 2];
      } else {
        c.byte = ' ';
      }
    }
    for (int k = 2; k + 1 < 7; ++k) {
      if (is_lead_byte(cells[k].byte) && is_trail_byte(cells[k + 1].byte)) {
        cells[k].part = CellPart::lead;
        cells[k + 1].part = CellPart::trail;
        ++k;
      }
    }
  }
}

// The length of the ECMA-48 attribute sequence (CSI digits and semicolons m)
// that ends seq, 0 when it ends otherwise.
size_t sgr_tail(const char* seq, size_t n) {
  if (n < 3 || seq[n - 1] != 'm') return 0;
  size_t i = n - 1;
  while (i > 0 && ((seq[i - 1] >= '0' && seq[i - 1] <= '9') || seq[i - 1] == ';')) --i;
  return i >= 2 && seq[i - 1] == '[' && seq[i - 2] == '\033' ? n - (i - 2) : 0;
}

// An attribute sequence. One that is a whole ECMA-48 sequence and directly
// follows another joins it: "\e[40m" then "\e[97m" go as "\e[40;97m".
void put_sgr(TerminalScreen& ts, const char* seq) {
  if (seq == nullptr) return;
  size_t n = std::strlen(seq);
  if (n == 0) return;
  size_t tail = sgr_tail(seq, n);
  if (tail == n && ts.sgr_end == ts.out.size() && !ts.out.empty()) {
    ts.out.pop_back();  // the 'm'
    if (ts.out.back() == '[') ts.out.push_back('0');
    ts.out.push_back(';');
    if (n == 3) {
      ts.out.push_back('0');
    } else {
      ts.out.append(seq + 2, n - 3);
    }
    ts.out.push_back('m');
  } else {
    put(ts, seq);
  }
  ts.sgr_end = tail > 0 ? ts.out.size() : std::string::npos;
}

// The terminal's own colours, which clears, erased row ends and scrolled-in
// rows take: so an erased cell is the same however it was erased. The first
// reset also chooses the character set; later ones leave that out.
void plain_attr(TerminalScreen& ts) {
  if (ts.cur_color == kDefaultColors) return;
  put_sgr(ts, ts.plain_short && !ts.plain.empty() ? ts.plain.c_str() : cap(ts.caps, Cap::sgr0));
  ts.plain_short = true;
  ts.cur_color = kDefaultColors;
  ts.cur_reverse = false;
}

void use_attr(TerminalScreen& ts, uint8_t color, bool reverse) {
  if (color == ts.cur_color && reverse == ts.cur_reverse) return;
  bool colors = ts.caps.colors >= 8;
  if (ts.cur_color < 0 || (ts.cur_reverse && !reverse)) {
    if (ts.cur_color != kDefaultColors) {
      put_sgr(ts, ts.plain_short && !ts.plain.empty() ? ts.plain.c_str() : cap(ts.caps, Cap::sgr0));
      ts.plain_short = true;
    }
    ts.cur_reverse = false;
    if (colors) {
      const char* setab = cap(ts.caps, Cap::setab);
      if (setab != nullptr) put_sgr(ts, cap_param(ts.caps, Cap::setab, COLOR_BLACK));
    }
    ts.cur_color = -1;
  }
  if (reverse && !ts.cur_reverse) put_sgr(ts, cap(ts.caps, Cap::rev));
  ts.cur_reverse = reverse;
  if (color != ts.cur_color) {
    const char* setaf = colors ? cap(ts.caps, Cap::setaf) : nullptr;
    if (setaf != nullptr) {
      // The bright forms where the terminal has them: the PC-98's colours
      // are at full strength.
      int fg = kCursesColor[color & 7];
      if (ts.caps.colors >= 16 && (color & 7) != 0) fg += 8;
      put_sgr(ts, cap_param(ts.caps, Cap::setaf, fg));
    }
    ts.cur_color = color;
  }
}

// The shortest way the terminal has from where the cursor stands to row, col
// (0-based): carriage return, line feeds, a move right or to a column, or an
// absolute move.
void move_cursor(TerminalScreen& ts, int row, int col) {
  if (row == ts.cur_row && col == ts.cur_col) return;
  // A way is a few short strings joined; one that does not fit is not taken.
  struct Way {
    char s[96];
    size_t n = 0;
    bool fits = true;
    void add(const char* t) {
      if (t == nullptr) return;
      size_t k = std::strlen(t);
      if (n + k >= sizeof s) {
        fits = false;
        return;
      }
      std::memcpy(s + n, t, k);
      n += k;
    }
    void add(const Way& w) {
      if (!w.fits) fits = false;
      if (n + w.n >= sizeof s) fits = false;
      if (!fits) return;
      std::memcpy(s + n, w.s, w.n);
      n += w.n;
    }
    bool empty() const { return !fits || n == 0; }
  };
  Way best;
  if (cap(ts.caps, Cap::cup) != nullptr) best.add(cap_param(ts.caps, Cap::cup, row, col));
  // A move longer than any way (never on a real terminal) loses to each.
  auto consider = [&best](const Way& way) {
    if (way.empty()) return;
    if (!best.fits || best.n == 0 || way.n < best.n) best = way;
  };
  const char* cr = cap(ts.caps, Cap::cr);
  const char* cuf1 = cap(ts.caps, Cap::cuf1);
  const char* cud1 = cap(ts.caps, Cap::cud1);
  auto right = [&](int n) {
    Way w;
    if (n == 1 && cuf1 != nullptr) {
      w.add(cuf1);
    } else if (cap(ts.caps, Cap::cuf) != nullptr) {
      w.add(cap_param(ts.caps, Cap::cuf, n));
    }
    return w;
  };
  // After the last column is written the cursor waits there for the next
  // character: only a carriage return or an absolute move leaves it surely.
  const bool pending = ts.cur_col >= ts.cols;
  if (ts.cur_row >= 0 && ts.cur_col >= 0) {
    if (cap(ts.caps, Cap::hpa) != nullptr && row == ts.cur_row) {
      Way w;
      w.add(cap_param(ts.caps, Cap::hpa, col));
      consider(w);
    }
    if (row == ts.cur_row && col > ts.cur_col && !pending) consider(right(col - ts.cur_col));
    const char* cuu1 = cap(ts.caps, Cap::cuu1);
    if (cuu1 != nullptr && row == ts.cur_row - 1) {
      if (col == ts.cur_col && !pending) {
        Way w;
        w.add(cuu1);
        consider(w);
      }
      if (col == 0 && cr != nullptr) {
        Way w;
        w.add(cr);
        w.add(cuu1);
        consider(w);
      }
    }
    // Line feeds, where none of them stands on the scroll region's bottom row
    // (there it would scroll) nor on the screen's last.
    bool feeds = row >= ts.cur_row && cr != nullptr && cud1 != nullptr && std::strcmp(cud1, "\n") == 0 &&
                 ts.region_bottom >= 0 && row - ts.cur_row <= 4;
    for (int r = ts.cur_row; r < row && feeds; ++r) feeds = r != ts.region_bottom && r + 1 < ts.lines;
    if (feeds) {
      Way way;
      if (!(ts.cur_col == 0 && row > ts.cur_row)) way.add(cr);
      for (int r = ts.cur_row; r < row; ++r) way.add("\n");
      if (col > 0) {
        Way r = right(col);
        if (r.empty()) {
          way = Way{};
        } else {
          way.add(r);
        }
      }
      consider(way);
    }
  }
  if (best.fits) {
    best.s[best.n] = 0;
    put(ts, best.s);
  } else {
    put(ts, cap_param(ts.caps, Cap::cup, row, col));
  }
  ts.cur_row = row;
  ts.cur_col = col;
}

// The scroll region set to rows top..bottom; the cursor is then unknown. The
// region stays until another is needed (it is given back whole with the
// terminal).
void set_region(TerminalScreen& ts, int top, int bottom) {
  const char* csr = cap(ts.caps, Cap::csr);
  if (csr == nullptr || (top == ts.region_top && bottom == ts.region_bottom)) return;
  put(ts, cap_param(ts.caps, Cap::csr, top, bottom));
  ts.region_top = top;
  ts.region_bottom = bottom;
  ts.cur_row = ts.cur_col = -1;
}

// The cells from..to of a row as the terminal's characters, so that every
// byte keeps one column: a wide character covers its two cells, a narrow form
// of a double-byte character is padded with a blank, a lead byte cut at a
// field's end shows as a blank, and what else does not show (an unmapped
// code, a control byte) shows '?' in each of its cells. Nothing is drawn at
// or past column limit.
void draw_run(TerminalScreen& ts, const Cell* cells, Cell* shown, int row, int from, int to, int limit) {
  move_cursor(ts, row, from);
  // The characters gather here and go to the output between attribute
  // changes.
  char buf[512];
  size_t n = 0;
  auto flush = [&] {
    ts.out.append(buf, n);
    n = 0;
  };
  auto emit_here = [&](const Glyph& g, int width) {
    std::memcpy(buf + n, g.bytes, sizeof g.bytes);
    n += g.len;
    ts.cur_col += width;
  };
  for (int c = from; c <= to && c < limit;) {
    const Cell& cell = cells[c];
    if (cell.color != ts.cur_color || cell.reverse != ts.cur_reverse || n + 2 * sizeof(Glyph::bytes) > sizeof buf) {
      flush();
      use_attr(ts, cell.color, cell.reverse);
    }
    if (cell.part == CellPart::lead && c + 1 < kColumns && cells[c + 1].part == CellPart::trail) {
      const Glyph& g = pair_glyph(ts, cell.byte, cells[c + 1].byte);
      if (g.kind == Glyph::wide && c + 1 < limit) {
        emit_here(g, 2);
      } else if (g.kind == Glyph::narrow) {
        emit_here(g, 1);
        if (c + 1 < limit) emit_here(ts.blank, 1);
      } else {
        emit_here(ts.question, 1);
        if (c + 1 < limit) emit_here(ts.question, 1);
      }
      shown[c] = cell;
      // A character cut by the limit leaves the column past it as it was.
      if (c + 1 < limit) shown[c + 1] = cells[c + 1];
      c += 2;
      continue;
    }
    emit_here(cell.part == CellPart::single ? ts.single_glyphs[cell.byte] : ts.question, 1);
    shown[c] = cell;
    ++c;
  }
  flush();
  // At the right margin the cursor waits on the last column where the
  // terminal wraps late (ts.cur_col == ts.cols says so); elsewhere its place
  // depends on the terminal.
  if (ts.cur_col >= ts.cols) {
    if (ts.caps.xenl) {
      ts.cur_col = ts.cols;
    } else {
      ts.cur_row = ts.cur_col = -1;
    }
  }
}

// Whether the blanks that end the row (without reverse video their colour
// does not show) are cleared on the terminal, as a clear leaves them (see
// kErased), so that the row shows the same whatever the terminal showed
// before.
bool tail_settled(const Cell* want, const Cell* shown, bool valid, int limit) {
  if (!valid) return false;
  int blank_from = limit;
  while (blank_from > 0 && plain_blank(want[blank_from - 1])) --blank_from;
  for (int c = blank_from; c < limit; ++c) {
    if (!same_cell(shown[c], kErased)) return false;
  }
  return true;
}

// The whole row cleared: only an erase from its first column leaves the
// cells as a clear does.
void clear_row(TerminalScreen& ts, Cell* shown, bool& valid, int row) {
  plain_attr(ts);
  move_cursor(ts, row, 0);
  const char* el = cap(ts.caps, Cap::el);
  if (el != nullptr) {
    put(ts, el);
  } else {
    for (int c = 0; c < ts.cols_shown; ++c) ts.out.push_back(' ');
    ts.cur_col += ts.cols_shown;
    if (ts.cur_col >= ts.cols) ts.cur_row = ts.cur_col = -1;
  }
  for (int c = 0; c < kColumns; ++c) shown[c] = kErased;
  valid = true;
}

// Sends the changed stretch of one row: from its first changed cell to its
// last, every character the terminal shows whole (a wide character partly
// overwritten is blanked by the terminal, in a way of its own). A row whose
// end is not cleared as it should be is cleared whole first.
void diff_row(TerminalScreen& ts, const Cell* want, Cell* shown, bool& valid, int row, int limit) {
  if (!tail_settled(want, shown, valid, limit)) clear_row(ts, shown, valid, row);
  int blank_from = limit;
  while (blank_from > 0 && plain_blank(want[blank_from - 1])) --blank_from;
  int first = 0;
  while (first < blank_from && same_cell(want[first], shown[first])) ++first;
  if (first == blank_from) return;
  int last = blank_from - 1;
  while (last > first && same_cell(want[last], shown[last])) --last;
  if (first > 0 && (want[first].part == CellPart::trail || shown[first].part == CellPart::trail)) --first;
  if (last + 1 < blank_from && (want[last].part == CellPart::lead || shown[last].part == CellPart::lead)) ++last;
  draw_run(ts, want, shown, row, first, last, limit);
}

// The text rows and the label row as the grid has them: first every row end
// that must be cleared (in the terminal's own colours, all at once), then the
// changed cells.
void draw_rows(TerminalScreen& ts, const Screen& grid) {
  Cell labels[kColumns];
  const bool label_row = (grid.labels_dirty || !ts.shown_labels_valid) && ts.lines > 0;
  // The bottom right corner is never written: on some terminals that
  // scrolls the screen.
  const int label_limit = ts.cols_shown == ts.cols ? ts.cols_shown - 1 : ts.cols_shown;
  if (label_row) label_cells(grid, labels);
  for (int r = 0; r < ts.rows_shown; ++r) {
    if ((grid.dirty[r] || !ts.shown_valid[r]) &&
        !tail_settled(grid.cells[r], ts.shown[r], ts.shown_valid[r], ts.cols_shown))
      clear_row(ts, ts.shown[r], ts.shown_valid[r], r);
  }
  if (label_row && !tail_settled(labels, ts.shown_labels, ts.shown_labels_valid, label_limit))
    clear_row(ts, ts.shown_labels, ts.shown_labels_valid, ts.lines - 1);
  for (int r = 0; r < ts.rows_shown; ++r) {
    if (grid.dirty[r] || !ts.shown_valid[r])
      diff_row(ts, grid.cells[r], ts.shown[r], ts.shown_valid[r], r, ts.cols_shown);
  }
  if (label_row) diff_row(ts, labels, ts.shown_labels, ts.shown_labels_valid, ts.lines - 1, label_limit);
}

void save_record(const TerminalScreen& ts, ScreenRecord& r) {
  const size_t rows = static_cast<size_t>(ts.rows_shown);
  std::memcpy(r.shown, ts.shown, sizeof ts.shown[0] * rows);
  std::memcpy(r.valid, ts.shown_valid, sizeof ts.shown_valid[0] * rows);
  std::memcpy(r.labels, ts.shown_labels, sizeof ts.shown_labels);
  r.labels_valid = ts.shown_labels_valid;
  r.row = ts.cur_row;
  r.col = ts.cur_col;
  r.color = ts.cur_color;
  r.reverse = ts.cur_reverse;
  r.top = ts.region_top;
  r.bottom = ts.region_bottom;
  r.plain_short = ts.plain_short;
  r.sgr_end = ts.sgr_end;
  r.out_len = ts.out.size();
}

void restore_record(TerminalScreen& ts, const ScreenRecord& r) {
  const size_t rows = static_cast<size_t>(ts.rows_shown);
  std::memcpy(ts.shown, r.shown, sizeof ts.shown[0] * rows);
  std::memcpy(ts.shown_valid, r.valid, sizeof ts.shown_valid[0] * rows);
  std::memcpy(ts.shown_labels, r.labels, sizeof ts.shown_labels);
  ts.shown_labels_valid = r.labels_valid;
  ts.cur_row = r.row;
  ts.cur_col = r.col;
  ts.cur_color = r.color;
  ts.cur_reverse = r.reverse;
  ts.region_top = r.top;
  ts.region_bottom = r.bottom;
  ts.plain_short = r.plain_short;
  ts.sgr_end = r.sgr_end;
  ts.out.resize(r.out_len);
}

}  // namespace

void put(TerminalScreen& ts, const char* text) {
  if (text == nullptr) return;
  // A terminfo string may hold delays ("$<5>", as vt100's do): a terminal
  // program needs none, and they must not reach the terminal as text.
  const char* delay = std::strstr(text, "$<");
  if (delay == nullptr) {
    ts.out.append(text);
    return;
  }
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    ts.out.push_back(*p);
  }
}

void send(TerminalScreen& ts) {
  size_t off = 0;
  while (off < ts.out.size()) {
    ssize_t r = ::write(STDOUT_FILENO, ts.out.data() + off, ts.out.size() - off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    off += static_cast<size_t>(r);
  }
  ts.out.clear();
  ts.sgr_end = std::string::npos;
}

void prepare_screen(TerminalScreen& ts) {
  ts.ascii_as_is = true;
  for (wchar_t c = 0x20; c < 0x7F && ts.ascii_as_is; ++c) {
    char mb[MB_LEN_MAX];
    mbstate_t st{};
    ts.ascii_as_is = wcrtomb(mb, c, &st) == 1 && mb[0] == static_cast<char>(c) && wcwidth(c) == 1;
  }
  load_caps(ts.caps);
  encode(ts, ts.question, L'?');
  encode(ts, ts.blank, L' ');
  // A single byte shows as its character where that takes one column; a lead
  // byte whose character was cut at the end of a field shows as a blank (a
  // '?' there would read as part of the text); anything else as '?'.
  for (int b = 0; b < 256; ++b) {
    uint32_t uc = sjis_single_to_unicode(static_cast<uint8_t>(b));
    if (is_lead_byte(static_cast<uint8_t>(b))) uc = ' ';
    if (!(uc >= 0x20 && uc < 0x7F) && (uc == 0 || wcwidth(static_cast<wchar_t>(uc)) != 1)) uc = '?';
    encode(ts, ts.single_glyphs[b], static_cast<wchar_t>(uc));
  }
  for (PairSlot& p : ts.pair_slots) p = PairSlot{};
  ts.out.reserve(8 * 1024);
  // sgr0 without the choice of a character set, which is never changed
  // after the first one.
  const char* sgr0 = cap(ts.caps, Cap::sgr0);
  ts.plain = sgr0 != nullptr ? sgr0 : "";
  if (ts.plain.compare(0, 3, "\033(B") == 0 && ts.plain.size() > 3) ts.plain.erase(0, 3);
}

void fit_screen(TerminalScreen& ts, int grid_rows) {
  ts.cols_shown = ts.cols < kColumns ? ts.cols : kColumns;
  ts.rows_shown = ts.lines - 1 < grid_rows ? ts.lines - 1 : grid_rows;
  if (ts.cols_shown < 1 || ts.lines < 1) ts.rows_shown = 0;
  if (ts.rows_shown < 0) ts.rows_shown = 0;
  for (bool& v : ts.shown_valid) v = false;
  ts.shown_labels_valid = false;
}

void clear_terminal(TerminalScreen& ts) {
  ts.cur_color = -1;
  plain_attr(ts);
  ts.region_top = ts.region_bottom = -1;
  set_region(ts, 0, ts.lines - 1);
  put(ts, cap(ts.caps, Cap::clear));
  ts.cur_row = ts.cur_col = 0;
  for (int r = 0; r < ts.rows_shown; ++r) {
    for (Cell& c : ts.shown[r]) c = kErased;
    ts.shown_valid[r] = true;
  }
  for (Cell& c : ts.shown_labels) c = kErased;
  ts.shown_labels_valid = true;
}

void take_over_terminal(TerminalScreen& ts) {
  ts.starting = false;
  put(ts, cap(ts.caps, Cap::smcup));
  put(ts, cap(ts.caps, Cap::smkx));
  put(ts, cap(ts.caps, Cap::civis));
  ts.cursor_shown = false;
}

// Everything that changed since the last update, in one write: the first one
// also takes the terminal over (alternate screen, keypad, hidden cursor) and
// clears it.
void update_terminal(TerminalScreen& ts, const Screen& grid) {
  bool cleared = false;
  if (ts.starting) {
    take_over_terminal(ts);
    ts.plain_short = false;
    clear_terminal(ts);
    cleared = true;
  }
  // Every row drawn anew (a page of the reader, another screen): the text
  // rows may cost less scrolled out of the region at once (which leaves
  // them cleared and keeps the label row) than changed one by one. Both ways
  // are tried, the shorter one sent. On a terminal just cleared the rows are
  // already so, and they are drawn straight away.
  bool every =
      !cleared && ts.rows_shown > 1 && cap(ts.caps, Cap::indn) != nullptr && cap(ts.caps, Cap::csr) != nullptr;
  for (int r = 0; r < ts.rows_shown && every; ++r) every = grid.dirty[r] || !ts.shown_valid[r];
  if (every && ts.records == nullptr) ts.records.reset(new (std::nothrow) ScreenRecord[2]);
  if (every && ts.records != nullptr) {
    ScreenRecord* before = &ts.records[0];
    ScreenRecord* by_rows = &ts.records[1];
    save_record(ts, *before);
    draw_rows(ts, grid);
    save_record(ts, *by_rows);
    std::string& rows_out = ts.rows_out;
    rows_out.assign(ts.out, before->out_len, std::string::npos);
    restore_record(ts, *before);
    plain_attr(ts);
    set_region(ts, 0, ts.rows_shown - 1);
    put(ts, cap_param(ts.caps, Cap::indn, ts.rows_shown));
    for (int r = 0; r < ts.rows_shown; ++r) {
      for (Cell& c : ts.shown[r]) c = kErased;
      ts.shown_valid[r] = true;
    }
    draw_rows(ts, grid);
    if (ts.out.size() - before->out_len >= rows_out.size()) {
      restore_record(ts, *by_rows);
      ts.out.resize(before->out_len);
      ts.out += rows_out;
    }
  } else {
    draw_rows(ts, grid);
  }
  // While a prompt is open the cursor stands after its text; else it is hidden.
  bool prompt = grid.prompt_open && grid.prompt_cursor < ts.cols_shown && ts.lines > 0;
  if (prompt) move_cursor(ts, ts.lines - 1, grid.prompt_cursor);
  if (prompt != ts.cursor_shown) {
    put(ts, cap(ts.caps, prompt ? Cap::cnorm : Cap::civis));
    ts.cursor_shown = prompt;
  }
  if (!ts.out.empty()) send(ts);
}

// One line in place of the screens, cut to the terminal's width: the size
// needed, and that Q ends the program meanwhile.
void draw_too_small(TerminalScreen& ts) {
  char line[96];
  std::snprintf(line, sizeof line, "Terminal too small: at least %d x %d needed; Q quits", kColumns, kMinRows);
  if (std::strlen(line) > static_cast<size_t>(ts.cols)) {
    std::snprintf(line, sizeof line, "Too small: %d x %d; Q quits", kColumns, kMinRows);
  }
  if (ts.starting) take_over_terminal(ts);
  ts.cur_color = -1;
  plain_attr(ts);
  ts.region_top = ts.region_bottom = -1;  // the terminal may have reset it with its size
  put(ts, cap(ts.caps, Cap::clear));
  ts.cur_row = ts.cur_col = 0;
  if (ts.cols > 0 && ts.lines > 0)
    ts.out.append(line, std::strlen(line) < static_cast<size_t>(ts.cols) ? std::strlen(line) : static_cast<size_t>(ts.cols));
  ts.cur_row = ts.cur_col = -1;
  // What the screens show comes back whole once the terminal is large enough.
  for (bool& v : ts.shown_valid) v = false;
  ts.shown_labels_valid = false;
  send(ts);
}

// The terminal moves its text rows up as the grid is about to, whatever they
// hold: the rows between the top and the label row scroll by one, and only
// the row that comes up blank is left to draw.
void scroll_shown_up(TerminalScreen& ts) {
  if (ts.starting || ts.rows_shown < 2) return;
  const char* ind = cap(ts.caps, Cap::ind);
  const char* indn = cap(ts.caps, Cap::indn);
  if (cap(ts.caps, Cap::csr) == nullptr || (ind == nullptr && indn == nullptr)) {
    // No way to scroll part of the screen: the rows are sent again.
    for (bool& v : ts.shown_valid) v = false;
    return;
  }
  // The row that scrolls in takes the colours in force.
  plain_attr(ts);
  set_region(ts, 0, ts.rows_shown - 1);
  // A scroll up by one where the cursor stands, or a line feed on the
  // region's bottom row: whichever is shorter from here.
  std::string& up = ts.scroll_up;
  up.clear();
  if (indn != nullptr) {
    const char* v = cap_param(ts.caps, Cap::indn, 1);
    if (v != nullptr) up = v;
  }
  size_t mark = ts.out.size();
  int row = ts.cur_row, col = ts.cur_col;
  if (ind != nullptr) {
    move_cursor(ts, ts.rows_shown - 1, 0);
    put(ts, ind);
  }
  // Where the cursor is known a scroll that leaves it in place wins: the
  // next row is drawn near it.
  if (ind == nullptr || (!up.empty() && (row >= 0 || up.size() < ts.out.size() - mark))) {
    ts.out.resize(mark);
    ts.cur_row = row;
    ts.cur_col = col;
    put(ts, up.c_str());
  } else {
    // The line feed may bring a carriage return with it (the terminal's
    // output modes): the cursor ends on the first column either way.
    ts.cur_row = ts.rows_shown - 1;
    ts.cur_col = 0;
  }
  std::memmove(&ts.shown[0], &ts.shown[1], sizeof(ts.shown[0]) * static_cast<size_t>(ts.rows_shown - 1));
  std::memmove(&ts.shown_valid[0], &ts.shown_valid[1],
               sizeof(ts.shown_valid[0]) * static_cast<size_t>(ts.rows_shown - 1));
  for (Cell& c : ts.shown[ts.rows_shown - 1]) c = kErased;  // a new, empty row, as a clear leaves it
  ts.shown_valid[ts.rows_shown - 1] = true;
}

// The rows from row down move one row down, the last text row lost, as the
// grid's do: scrolled back within a region that ends above the label row.
void insert_shown_line(TerminalScreen& ts, int row) {
  if (ts.starting || row >= ts.rows_shown) return;
  if (row == ts.rows_shown - 1) return;  // the row itself is cleared by the update
  const char* ri = cap(ts.caps, Cap::ri);
  if (cap(ts.caps, Cap::csr) == nullptr || ri == nullptr) {
    for (int r = row; r < ts.rows_shown; ++r) ts.shown_valid[r] = false;
    return;
  }
  plain_attr(ts);
  set_region(ts, row, ts.rows_shown - 1);
  move_cursor(ts, row, 0);
  put(ts, ri);
  size_t below = static_cast<size_t>(ts.rows_shown - 1 - row);
  std::memmove(&ts.shown[row + 1], &ts.shown[row], sizeof(ts.shown[0]) * below);
  std::memmove(&ts.shown_valid[row + 1], &ts.shown_valid[row], sizeof(ts.shown_valid[0]) * below);
  for (Cell& c : ts.shown[row]) c = kErased;
  ts.shown_valid[row] = true;
}

}  // namespace platform
