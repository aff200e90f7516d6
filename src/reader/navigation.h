#pragma once

#include <cstdint>

struct LogView;

// Where goto_message goes.
enum class GotoTarget : uint8_t {
  list_cursor,  // the entry under the list cursor, pushed
  base_note,    // the base note of the comment shown, pushed
  comment,      // a comment on the message shown (else its base note), pushed
  history_top,  // the history top again
};

// Whether goto_message draws the message it loaded.
enum class GotoShow : uint8_t { drawn, quiet };

// Loads the target's message, and draws it unless quiet. Returns the loaded
// line count or -1.
//
// The marker searches for a base note and a comment stop at the sentinel: the
// buffers after it still hold a message loaded earlier, whose markers are not
// this one's.
int16_t goto_message(LogView& view, GotoTarget target, GotoShow show);
// Clears the screen and draws the loaded lines from buffer `first` on row 1,
// up to L + 1 rows, leaving out the line right before the sentinel. A message
// that filled all 700 buffers has no sentinel: its 700th line is drawn, and no
// buffer past it is looked at.
void draw_text(LogView& view, int first);
// The notice that a base note or comment is not in the log, until a key.
void show_not_found(const char* what);
