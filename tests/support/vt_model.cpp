/*
 * Plays terminal output into a grid of cells and keeps what a screen comparison needs. feed runs
 * each byte through a state machine whose state lives in the object, so a character or a sequence
 * may be split between calls. Characters end in put, finished control sequences in csi; both work
 * on one cursor, one set of colours and one scroll region. Sequences outside the known set are
 * added to unknown_ as text. The static functions at the end only read grids handed to them.
 */
#include "support/vt_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace vt {

Model::Model(int rows, int cols) : rows_(rows), cols_(cols), grid_(rows, std::vector<Cell>(cols)), bottom_(rows - 1) {}

Cell Model::cleared_cell() const {
  Cell c;
  c.bg = bg_;  // an erase takes the background in force
  return c;
}

void Model::feed(const std::string& bytes) {
  for (unsigned char b : bytes) {
    switch (state_) {
      case ground:
        if (utf_left_ > 0) {
          if ((b & 0xC0) == 0x80) {
            // Each continuation byte adds six bits: E3 81 82 gives 3, then C1, then 3042, which is
            // put once utf_left_ reaches 0.
            utf_ = utf_ << 6 | (b & 0x3F);
            if (--utf_left_ == 0) put(utf_);
            continue;
          }
          utf_left_ = 0;
          // The character was cut short: U+FFFD stands for it, and the byte that broke it is still
          // handled below as itself.
          put(0xFFFD);
        }
        if (b == 0x1B) {
          state_ = escape;
          // Control sequences and OSC strings both collect in seq_, so it has to be empty before
          // either begins.
          seq_.clear();
        } else if (b == '\r') {
          col_ = 0;
          pending_ = false;
        } else if (b == '\n') {
          line_feed();
        } else if (b == '\b') {
          if (col_ > 0) --col_;
          pending_ = false;
        } else if (b == '\a') {
        } else if (b < 0x20) {
          unknown_ += "C0 " + std::to_string(b) + "; ";
        } else if (b < 0x80) {
          put(b);
        } else if ((b & 0xE0) == 0xC0) {
          utf_ = b & 0x1F;
          utf_left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf_ = b & 0x0F;
          utf_left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf_ = b & 0x07;
          utf_left_ = 3;
        } else {
          put(0xFFFD);
        }
        break;
      case escape:
        if (b == '[') {
          state_ = csi_seq;
        } else if (b == ']') {
          state_ = osc;
        } else if (b == '(' || b == ')') {
          state_ = charset;
        } else {
          state_ = ground;
          if (b == 'M') {  // reverse index
            // At the top margin the region moves down and the cursor stays; elsewhere the cursor
            // goes up, stopping at row 0.
            if (row_ == top_) {
              scroll_down(top_, bottom_, 1);
            } else if (row_ > 0) {
              --row_;
            }
            pending_ = false;
          } else if (b != '=' && b != '>' && b != '7' && b != '8') {
            unknown_ += std::string("ESC ") + static_cast<char>(b) + "; ";
          }
        }
        break;
      case charset:
        if (b != 'B') unknown_ += std::string("charset ") + static_cast<char>(b) + "; ";
        state_ = ground;
        break;
      case csi_seq:
        // A byte in this range ends the sequence; anything else is collected as a parameter.
        // "?1049h" reaches csi as f 'h', params "1049", priv true.
        if (b >= 0x40 && b <= 0x7E) {
          bool priv = !seq_.empty() && (seq_[0] == '?' || seq_[0] == '>');
          csi(static_cast<char>(b), priv ? seq_.substr(1) : seq_, priv);
          state_ = ground;
        } else {
          seq_.push_back(static_cast<char>(b));
        }
        break;
      case osc:
        if (b == '\a') {
          // The snapshot is a copy of the whole grid, so later output leaves it alone. Only BEL
          // takes one: a string ended through ESC goes to osc_escape, which drops one byte and
          // marks nothing.
          if (seq_ == "777;") marks_.push_back(grid_);
          state_ = ground;
        } else if (b == 0x1B) {
          state_ = osc_escape;
        } else {
          seq_.push_back(static_cast<char>(b));
        }
        break;
      case osc_escape:
        state_ = ground;
        break;
    }
  }
}

// The other halves of wide characters that a character of the width given at
// row, col overwrites in part are blanked.
void Model::blank_other_halves(int row, int col, int width) {
  std::vector<Cell>& line = grid_[row];
  // This blank has the default colours, unlike an erase, which takes bg_.
  Cell blank;
  blank.kind = Cell::blanked;
  if (line[col].kind == Cell::padding && col > 0) line[col - 1] = blank;
  // With wide characters at columns 2-3 and 4-5, a new wide one at 3 blanks column 2, and end is
  // 5, the right half left over, blanked too.
  int end = col + width;  // the first cell past the new character
  if (end < cols_ && line[end].kind == Cell::padding) line[end] = blank;
}

void Model::put(char32_t ch) {
  // wcwidth follows LC_CTYPE, so wide characters need a suitable locale set beforehand. Results of
  // 0 and -1 count as one column.
  int width = wcwidth(static_cast<wchar_t>(ch));
  if (width < 1) width = 1;
  // The wrap is put off until the next character: in 80 columns, one written at column 79 leaves
  // the cursor there with pending_ set. A wide character that finds only the last column free
  // wraps at once and leaves that column as it was.
  if (pending_ || (width == 2 && col_ == cols_ - 1)) {
    col_ = 0;
    pending_ = false;
    line_feed();
  }
  // Must come before the new cells are stored, since it looks at the kinds of the old ones.
  blank_other_halves(row_, col_, width);
  Cell c;
  c.kind = Cell::glyph;
  c.ch = ch;
  c.fg = fg_;
  c.bg = bg_;
  c.reverse = reverse_;
  grid_[row_][col_] = c;
  if (width == 2) {
    c.kind = Cell::padding;
    c.ch = 0;
    grid_[row_][col_ + 1] = c;
  }
  col_ += width;
  if (col_ >= cols_) {
    col_ = cols_ - 1;
    pending_ = true;
  }
}

void Model::line_feed() {
  pending_ = false;
  // Only the bottom margin scrolls. Below the region the cursor moves down and stops at the last
  // row without scrolling.
  if (row_ == bottom_) {
    scroll_up(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void Model::scroll_up(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    // Copied from the top down so that each row is read before it is overwritten; scroll_down goes
    // the other way for the same reason.
    for (int r = top; r < bottom; ++r) grid_[r] = grid_[r + 1];
    grid_[bottom].assign(cols_, cleared_cell());
  }
}

void Model::scroll_down(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    for (int r = bottom; r > top; --r) grid_[r] = grid_[r - 1];
    grid_[top].assign(cols_, cleared_cell());
  }
}

// An erase to the end of the row: from its first column the row is cleared
// whole; from elsewhere every cell written so far is blanked (a wide
// character whose right half is erased is blanked too).
void Model::erase_line_from(int col) {
  std::vector<Cell>& line = grid_[row_];
  if (col == 0) {
    line.assign(cols_, cleared_cell());
    return;
  }
  Cell blank = cleared_cell();
  blank.kind = Cell::blanked;
  // The left half lies before col, outside the loop, and has to be found before the loop
  // overwrites the padding cell. col is above 0 here, so col - 1 exists.
  if (line[col].kind == Cell::padding) line[col - 1] = blank;
  for (int c = col; c < cols_; ++c) {
    // Cells never written stay cleared and keep the background they had.
    if (line[c].kind != Cell::cleared) line[c] = blank;
  }
}

void Model::csi(char f, const std::string& params, bool priv) {
  std::vector<int> p;
  {
    std::string cur;
    bool any = false;
    // The added ';' closes the last parameter. "5;;7" gives 5, -1, 7, and an empty string gives a
    // single -1.
    for (char ch : params + ";") {
      if (ch == ';') {
        p.push_back(any ? std::atoi(cur.c_str()) : -1);
        cur.clear();
        any = false;
      } else {
        cur.push_back(ch);
        any = true;
      }
    }
  }
  // Missing, empty and zero parameters all take the default, so a move by 0 moves by 1.
  auto arg = [&](size_t i, int dflt) { return i < p.size() && p[i] > 0 ? p[i] : dflt; };
  if (priv) {
    if ((f == 'h' || f == 'l') && params == "1049") {
      // There is one grid for both screens: entering and leaving the alternate screen each clear
      // it to default colours.
      for (auto& line : grid_) line.assign(cols_, Cell{});
    }
    return;  // modes: keypad, cursor, alternate screen
  }
  switch (f) {
    case 'H':
    case 'f':
      // Parameters count from 1 and are held to the screen: "30;100" on 25 by 80 gives row 24,
      // column 79.
      row_ = std::min(arg(0, 1), rows_) - 1;
      col_ = std::min(arg(1, 1), cols_) - 1;
      pending_ = false;
      break;
    case 'A':
      // Stops at the top margin when starting at or below it, otherwise at row 0; 'B' mirrors this
      // with the bottom margin.
      row_ = std::max(row_ - arg(0, 1), row_ >= top_ ? top_ : 0);
      pending_ = false;
      break;
    case 'B':
      row_ = std::min(row_ + arg(0, 1), row_ <= bottom_ ? bottom_ : rows_ - 1);
      pending_ = false;
      break;
    case 'C':
      col_ = std::min(col_ + arg(0, 1), cols_ - 1);
      pending_ = false;
      break;
    case 'D':
      col_ = std::max(col_ - arg(0, 1), 0);
      pending_ = false;
      break;
    case 'G':
      col_ = std::min(arg(0, 1), cols_) - 1;
      pending_ = false;
      break;
    case 'd':
      row_ = std::min(arg(0, 1), rows_) - 1;
      pending_ = false;
      break;
    case 'J':
      if (arg(0, 0) == 2) {
        for (auto& line : grid_) line.assign(cols_, cleared_cell());
      } else if (p.empty() || p[0] <= 0) {
        // Only the cursor's row can get blanked cells; the rows below are cleared whole.
        erase_line_from(col_);
        for (int r = row_ + 1; r < rows_; ++r) grid_[r].assign(cols_, cleared_cell());
      } else {
        unknown_ += "ED " + params + "; ";
      }
      break;
    case 'K':
      if (p.empty() || p[0] <= 0) {
        erase_line_from(col_);
      } else {
        unknown_ += "EL " + params + "; ";
      }
      break;
    case 'm':
      for (size_t i = 0; i < p.size(); ++i) {
        // An empty parameter counts as 0, so a bare "m" resets the colours and reverse.
        int v = p[i] < 0 ? 0 : p[i];
        if (v == 0) {
          fg_ = bg_ = -1;
          reverse_ = false;
        } else if (v == 7) {
          reverse_ = true;
        } else if (v == 27) {
          reverse_ = false;
        } else if (v >= 30 && v <= 37) {
          fg_ = v - 30;
        } else if (v >= 90 && v <= 97) {
          // Bright colours follow the first eight: 91 becomes 9.
          fg_ = v - 90 + 8;
        } else if (v == 39) {
          fg_ = -1;
        } else if (v >= 40 && v <= 47) {
          bg_ = v - 40;
        } else if (v >= 100 && v <= 107) {
          bg_ = v - 100 + 8;
        } else if (v == 49) {
          bg_ = -1;
        } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
          (v == 38 ? fg_ : bg_) = p[i + 2];
          // Steps over the 5 and the colour number, which would otherwise be read as attributes:
          // in "38;5;7" the 7 would turn reverse on.
          i += 2;
        } else {
          unknown_ += "SGR " + std::to_string(v) + "; ";
        }
      }
      break;
    case 'r':
      // "5;20" makes the region rows 4 to 19; without parameters it is the whole screen. The
      // cursor goes to the top left corner either way.
      top_ = arg(0, 1) - 1;
      bottom_ = std::min(arg(1, rows_), rows_) - 1;
      row_ = col_ = 0;
      pending_ = false;
      break;
    case 'S':
      // Capped at the region's height, after which every row in it is already cleared. The cursor
      // stays put.
      scroll_up(top_, bottom_, std::min(arg(0, 1), bottom_ - top_ + 1));
      break;
    case 'T':
      scroll_down(top_, bottom_, std::min(arg(0, 1), bottom_ - top_ + 1));
      break;
    case 't':
      break;  // window title stack
    default:
      unknown_ += "CSI " + params + f + "; ";
      break;
  }
}

std::string Model::text(const Grid& g, int row) {
  std::string out;
  const std::vector<Cell>& line = g[static_cast<size_t>(row)];
  size_t end = line.size();
  while (end > 0 && line[end - 1].kind == Cell::cleared) --end;
  for (size_t c = 0; c < end; ++c) {
    const Cell& cell = line[c];
    // The left half has already given the whole character.
    if (cell.kind == Cell::padding) continue;
    char32_t ch = cell.kind == Cell::glyph ? cell.ch : U' ';
    char mb[8];
    std::mbstate_t st{};
    size_t n = std::wcrtomb(mb, static_cast<wchar_t>(ch), &st);
    if (n == static_cast<size_t>(-1)) {
      out.push_back('?');
    } else {
      out.append(mb, n);
    }
  }
  return out;
}

std::string Model::differences(const Grid& a, const Grid& b) {
  // Indexed by Cell::kind, so the order must match the enum.
  static const char* kKinds[] = {"cleared", "blanked", "glyph", "padding"};
  std::string out;
  int shown = 0;
  // Only the area both grids share is compared; a difference in size alone gives an empty text.
  for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
    for (size_t c = 0; c < a[r].size() && c < b[r].size(); ++c) {
      // Uses Cell's own equality, so two cleared cells differ only by background.
      if (a[r][c] == b[r][c]) continue;
      if (++shown > 12) return out + "...\n";
      char line[160];
      const Cell& x = a[r][c];
      const Cell& y = b[r][c];
      std::snprintf(line, sizeof line, "row %zu col %zu: %s U+%04X fg %d bg %d rev %d  vs  %s U+%04X fg %d bg %d rev %d\n",
                    r, c, kKinds[x.kind], static_cast<unsigned>(x.ch), x.fg, x.bg, x.reverse, kKinds[y.kind],
                    static_cast<unsigned>(y.ch), y.fg, y.bg, y.reverse);
      out += line;
    }
  }
  return out;
}

}  // namespace vt
