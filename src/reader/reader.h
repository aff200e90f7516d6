#pragma once

#include <cstdint>

struct LogView;

// Mode 0 reads interactively, 1 views, 2 edits the log, 3 edits a copy.
// Returns 0 when cur_page/cur_row designate the message read last, 1 when
// there is no list position to give (also when nothing under the list cursor
// could be loaded, in every mode), -99 when the log is to be read again.
int16_t read_messages(LogView& view, int mode);
