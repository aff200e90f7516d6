#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

// What read_messages does with the entry under the list cursor.
enum class ReadMode : uint8_t {
  interactive,  // the reader's screen and commands
  view,         // straight to the viewer
  edit_log,     // the log in the editor, at the message
  edit_copy,    // a copy of the message in the editor
};

// How read_messages ended.
enum class ReadEnd : uint8_t {
  on_message,   // cur_page/cur_row designate the message read last
  no_position,  // there is no list position to give (also when nothing under
                // the list cursor could be loaded, in every mode)
  read_again,   // the log is to be read again (view.reopen is set)
  quit,         // the program ends (Q typed on a terminal too small for any screen)
};

ReadEnd read_messages(LogView& view, ReadMode mode);
// The reader's command table, for its labels and help.
CommandSheet reader_commands();
// The top line after the screen changed from old_height to new_height list
// entries a page (L; the screen shows L + 1 lines): the same top line, moved
// back only as far as needed for a full screen when the screen grew and the
// message is long enough. The line right before the sentinel is never drawn,
// so a full screen ends at line line_count − 2.
int top_after_resize(int top, int line_count, int old_height, int new_height);
