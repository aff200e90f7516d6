// A model of a terminal of the xterm kind, strict where terminals differ: it
// reads what the terminal console sends and keeps every cell, so that a test
// can compare what a screen looks like on the terminal.
//
// A cell is cleared (as a clear, an erase of a whole row or a row scrolled in
// leaves it: nothing written there), blanked (a cell the terminal itself
// blanked: an erase from the middle of a row, or the other half of a wide
// character partly overwritten), a character, or the right half of a wide
// one. A terminal keeps blanked cells apart from cleared ones (tmux's styled
// capture shows them differently), so two screens look the same only when
// their cells are the same in all of this.
//
// Marks: the sequence ESC ] 777 ; BEL in the output takes a snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

struct Cell {
  enum Kind : uint8_t { cleared, blanked, glyph, padding } kind = cleared;
  char32_t ch = ' ';
  int fg = -1;  // -1: the terminal's own colour
  int bg = -1;
  bool reverse = false;
  bool operator==(const Cell& o) const {
    if (kind != o.kind || bg != o.bg) return false;
    if (kind == cleared) return true;
    return ch == o.ch && fg == o.fg && reverse == o.reverse;
  }
};

using Grid = std::vector<std::vector<Cell>>;

class Model {
 public:
  Model(int rows, int cols);
  void feed(const std::string& bytes);

  const Grid& grid() const { return grid_; }
  const std::vector<Grid>& marks() const { return marks_; }
  // Sequences the model does not know, as text (none is expected).
  const std::string& unknown() const { return unknown_; }

  // A row as UTF-8: characters as they are, blanks of either kind as spaces,
  // the cleared end left out.
  static std::string text(const Grid& g, int row);
  // The cells that differ between two grids, for a failure message.
  static std::string differences(const Grid& a, const Grid& b);

 private:
  void put(char32_t ch);
  void csi(char final_byte, const std::string& params, bool private_mode);
  void line_feed();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void erase_line_from(int col);
  Cell cleared_cell() const;
  void blank_other_halves(int row, int col, int width);

  int rows_, cols_;
  Grid grid_;
  std::vector<Grid> marks_;
  std::string unknown_;
  int row_ = 0, col_ = 0;
  bool pending_ = false;
  int top_ = 0, bottom_;
  int fg_ = -1, bg_ = -1;
  bool reverse_ = false;
  // Decoder state.
  enum { ground, escape, csi_seq, osc, osc_escape, charset } state_ = ground;
  std::string seq_;
  char32_t utf_ = 0;
  int utf_left_ = 0;
};

}  // namespace vt
