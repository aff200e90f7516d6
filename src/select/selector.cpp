#include "select/selector.h"

#include "frame/log_view.h"

// No selector yet: a pattern offers nothing.
int16_t select_log(LogView&) { return 1; }
