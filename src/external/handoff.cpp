#include "external/handoff.h"

#include "frame/log_view.h"

// Not built yet: no program is run.
void view_message(LogView&) {}
int16_t edit_message_copy(LogView&) { return 0; }
int16_t edit_log(LogView&) { return 0; }
int16_t ask_reload(LogView&) { return 0; }
void run_shell(LogView&) {}
