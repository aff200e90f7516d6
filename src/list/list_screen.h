#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

enum class ListEnd : uint8_t {
  quit,        // Q
  other_log,   // ESC: another log of the folder to choose
  read_again,  // the log was changed by the editor and is to be read again (view.reopen)
};

// The list's first screen for a log just opened: the whole list, the cursor's
// page built and drawn.
void open_list(LogView& view);
// The same, narrowed to the messages that hold text as "/" would narrow it,
// the cursor on the message at offset; the whole list when none holds it.
void open_list_at_match(LogView& view, const char* text, int32_t offset);
// The list made ready for a key: no reading history, laid out again when the
// page height changed, the cursor mark drawn.
void settle_list(LogView& view);
// The list's commands until one ends it; the log is then closed and the
// screen cleared.
ListEnd run_list(LogView& view);
int16_t draw_list(LogView& view);
// The head row's note that the list holds only part of its log, where
// view.index_end says so (nothing otherwise).
void draw_index_note(LogView& view);
int16_t turn_page(LogView& view, int direction);
// The list's command table, for its labels and help.
CommandSheet list_commands();
// The list laid out again after its index or the page height changed
// (follow_page_height has put the cursor's page and row for the new height):
// the cursor's page rebuilt and drawn, the cursor kept on an entry of it.
void lay_out_list_again(LogView& view);
