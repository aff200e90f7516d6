// The help screen of a screen that reads keys: every key of its command table
// with its help text, paged to the terminal's rows.
#pragma once

#include <cstddef>

#include "frame/commands.h"

// Row k of a help listing: the keys and the help text, as help shows them.
void help_row(const CommandInfo& info, char* out, size_t size);
// The help screen's line for row k of the sheet: the row with the row after
// it where the two are a pair (pair_help). The number of rows it shows, 1 or 2.
size_t help_line(const CommandSheet& sheet, size_t k, char* out, size_t size);

// Shows the help: a title row, the commands of the sheet and then the extra
// lines (Shift_JIS), as many as fit above the bottom row, which says how to
// page (or, on a help of one page, how to go back and where to read more).
// PageDown, Space and PageUp page; any other key returns, with the screen put
// back exactly as it was.
void show_help(const char* title, const CommandSheet& sheet, const char* const* extra, int extra_count);
// The help screen's own keys.
CommandSheet help_commands();
