#pragma once

#include <cstdint>

struct LogView;

// Mode 0 reads interactively, 1 views, 2 edits the log, 3 edits a copy.
int16_t read_messages(LogView& view, int mode);
