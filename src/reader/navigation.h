#pragma once

#include <cstdint>

struct LogView;

// Where goto_message goes.
enum GotoTarget : int {
  kGotoListCursor = 0,  // the entry under the list cursor, pushed
  kGotoBaseNote = 1,    // the base note of the comment shown, pushed
  kGotoComment = 2,     // a comment on the message shown (else its base note), pushed
  kGotoHistoryTop = 3,  // the history top again
};

// mode is a GotoTarget; quiet non-zero loads without drawing. Returns the
// loaded line count or -1.
//
// The marker searches of modes 1 and 2 stop at the sentinel: the buffers after
// it still hold a message loaded earlier, whose markers are not this one's.
int16_t goto_message(LogView& view, int mode, int quiet);
// Clears the screen and draws the loaded lines from buffer `first` on row 1,
// up to L + 1 rows, leaving out the line right before the sentinel. A message
// that filled all 700 buffers has no sentinel: its 700th line is drawn, and no
// buffer past it is looked at.
void draw_text(LogView& view, int first);
// The notice that a base note or comment is not in the log, until a key.
void show_not_found(const char* what);
