#pragma once

#include <cstdint>

struct LogView;

// Mode 0 the entry under the list cursor, 1 the base note, 2 a comment, 3 the
// history top again. Returns the loaded line count or -1.
int16_t goto_message(LogView& view, int mode, int quiet);
void draw_text(LogView& view, int first);
void show_not_found(const char* what);
