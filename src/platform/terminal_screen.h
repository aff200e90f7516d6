// The screen update: what the terminal shows, cell by cell, and the output
// that brings the grid there in one write, sending only the cells that differ
// and moving rows with a scroll region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/grid_console.h"
#include "platform/terminal_caps.h"

namespace platform {

// How a double-byte pair or a single byte shows, in the locale's bytes: found
// once per code and kept, as the conversion and the width lookup are slow.
struct Glyph {
  enum Kind : uint8_t { unknown, wide, narrow, none } kind = unknown;
  uint8_t len = 0;
  char bytes[6] = {};
};
// The pairs found last, by a hash of their code: a screen holds at most a few
// hundred different characters, so a small table keeps nearly all of them
// (a table of every pair would be 90 KiB, most of it touched by any Japanese
// text, for no faster screen).
struct PairSlot {
  uint16_t code = 0;  // lead << 8 | trail; 0: empty (no lead byte is 0)
  Glyph glyph;
};
constexpr unsigned kPairSlots = 2048;
inline unsigned pair_slot_of(uint16_t code) { return (code * 0x9E37u >> 5) & (kPairSlots - 1); }

// What the terminal shows and the state of its output, kept while two ways
// of one update are compared. Only the rows the terminal shows are kept.
struct ScreenRecord {
  Cell shown[kMaxTextRows][kColumns];
  bool valid[kMaxTextRows];
  Cell labels[kColumns];
  bool labels_valid;
  int row, col, color;
  bool reverse;
  int top, bottom;
  bool plain_short;
  size_t sgr_end;
  size_t out_len;
};

struct TerminalScreen {
  TerminalCaps caps;
  bool ascii_as_is = false;  // the locale's characters keep ASCII's bytes: those are sent as they are
  Glyph single_glyphs[256];  // a single-byte cell as it shows
  Glyph question, blank;     // '?' and ' '
  Glyph odd_glyph;           // a pair outside the table
  PairSlot pair_slots[kPairSlots];
  int lines = 0;  // the terminal's size
  int cols = 0;
  int rows_shown = 0;
  int cols_shown = 0;
  // What the terminal shows, cell by cell, so that only what changed is sent;
  // a row not valid is unknown (after a clear by another program).
  Cell shown[kMaxTextRows][kColumns];
  bool shown_valid[kMaxTextRows] = {};
  Cell shown_labels[kColumns];
  bool shown_labels_valid = false;
  bool starting = true;  // the next output first takes the terminal over
  bool cursor_shown = false;
  int cur_row = -1;      // the cursor, -1 when unknown
  int cur_col = -1;
  int cur_color = -1;    // the attributes in force, -1 when unknown, -2 the terminal's own
  bool cur_reverse = false;
  int region_top = -1;   // the scroll region, -1 when unknown
  int region_bottom = -1;
  std::string plain;     // sgr0 without a character set chosen, once the full one went out
  bool plain_short = false;
  size_t sgr_end = std::string::npos;  // where the last attribute sequence in out ends
  std::string out;       // everything for the terminal until the next send
  std::string scroll_up;
  // The two ways of a whole update, made at the first one (a program that
  // only opens a list never needs them).
  std::unique_ptr<ScreenRecord[]> records;
  std::string rows_out;  // a scroll by one row (kept so that no key allocates)
};

// Looks up what updates need of the terminal set up now: its strings,
// and how characters show in the locale.
void prepare_screen(TerminalScreen& ts);
// The text rows that fit above the bottom row (at most the grid's), and the
// label row there: a terminal made smaller than the grid while the program
// runs shows what fits. Nothing it shows is known any more.
void fit_screen(TerminalScreen& ts, int grid_rows);
// Clears the whole terminal, the scroll region reset, and records every cell
// as cleared.
void clear_terminal(TerminalScreen& ts);
// The first output after the terminal was taken over or taken back: the
// alternate screen, the keypad, the cursor hidden.
void take_over_terminal(TerminalScreen& ts);
// Everything of the grid that changed since the last update, in one write;
// the first one also takes the terminal over and clears it.
void update_terminal(TerminalScreen& ts, const Screen& grid);
// One line in place of the screens, cut to the terminal's width.
void draw_too_small(TerminalScreen& ts);
// The terminal's text rows moved up by one, as the grid's are about to be.
void scroll_shown_up(TerminalScreen& ts);
// The terminal's text rows from row down moved one row down, as the grid's
// are about to be at an inserted line.
void insert_shown_line(TerminalScreen& ts, int row);
// A terminal string added to the output, without the delays terminfo may
// give it.
void put(TerminalScreen& ts, const char* text);
// The output written to the terminal.
void send(TerminalScreen& ts);
// The output not yet sent dropped.
inline void drop_output(TerminalScreen& ts) {
  ts.out.clear();
  ts.sgr_end = std::string::npos;
}

}  // namespace platform
