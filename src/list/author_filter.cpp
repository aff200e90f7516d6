#include "list/author_filter.h"

#include "frame/log_view.h"

// Not built yet: the list stays whole.
void filter_by_author(LogView&) {}
void show_all(LogView&) {}
void place_cursor_on_number(LogView&, int16_t) {}
