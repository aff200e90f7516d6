// Notices and questions on a cleared screen: a few lines placed by column and
// row for the full 80 × 25 screen, laid out for the rows the terminal has.
#pragma once

#include <cstdint>

#include "frame/console.h"

struct NoticeLine {
  int column;  // 1-based, as on the full screen
  int row;     // 1-based, as on the full screen; lines in order of their rows
  int color;
  const char* text;  // Shift_JIS
};

// The row of each line on a screen of `rows` text rows (rows ≥ 1). Where all
// rows fit they stay as given. Otherwise the lines keep their order from the
// top, the block of them centred on the screen: first with their gaps, then
// with no gap wider than one blank row, then on consecutive rows. Lines that
// share a row keep sharing it. No row lies outside 1 … rows.
void lay_out_notice(const NoticeLine* lines, int n, int rows, int* out_rows);

// Clears the screen and draws the lines laid out for the console's rows;
// out_rows (optional) receives the rows used.
void draw_notice(const NoticeLine* lines, int n, int* out_rows = nullptr);

// Reads a key for a notice that is shown. A size change is no answer: the
// notice is drawn again for the new rows. (The screen shown after the notice
// follows the new rows itself, with follow_page_height.)
KeyWord notice_key(const NoticeLine* lines, int n);

// Runs another program with the terminal, the one way every hand-off does
// it: the screen cleared, the user's function keys back (and the cursor, when
// show_cursor), the terminal handed over; the program runs to its end (argv as
// for platform::run_program; null runs the user's shell); then the terminal
// taken back with the function-key table it had before (the program's own
// keys and the labels of the screen shown) and the cursor hidden. A program
// that could not be started is shown as a notice until a key. False then.
bool run_with_terminal(const char* const* argv, bool show_cursor);

// A notice on a cleared screen: text on row 10 (at column, or centred when
// column is 0), "press a key" below it, and a key waited for.
void show_notice(int column, const char* text);
