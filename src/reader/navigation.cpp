#include "reader/navigation.h"

#include "frame/log_view.h"

// Not built yet.
int16_t goto_message(LogView&, int, int) { return -1; }
void draw_text(LogView&, int) {}
void show_not_found(const char*) {}
