#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

// One view cycle: negative asks for another, otherwise the exit code.
int16_t browse_log(LogView& view);
int16_t draw_list(LogView& view);
int16_t turn_page(LogView& view, int direction);
// The list's command table, for its labels and help.
CommandSheet list_commands();
// The list laid out again after the page height changed (follow_page_height
// has put the cursor's page and row for the new height): the page rebuilt and
// drawn, the cursor kept on an entry of it.
void lay_out_list_again(LogView& view);
