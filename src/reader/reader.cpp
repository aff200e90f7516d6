#include "reader/reader.h"

#include "frame/log_view.h"

// Not built yet: nothing is read.
int16_t read_messages(LogView&, int) { return 1; }
