/*
 * Narrows the list to one author, restores it and repositions the cursor.
 */
#pragma once

#include <cstdint>

struct LogView;

void filter_by_author(LogView& view);
void show_all(LogView& view);
void place_cursor_on_number(LogView& view, int16_t number);
