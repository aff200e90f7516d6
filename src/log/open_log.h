// Opening a log for a view cycle: choosing it, opening it, and building its
// index from the cache or by a scan under the progress screen.
#pragma once

#include <cstdint>

struct LogView;

// 0: the log is open and indexed; 1: nothing to view.
int16_t open_log(LogView& view);
// The scan alone, on an open log positioned at its start: fills both lists and
// returns the number of entries found (0 … 2000).
int scan_log(LogView& view);
