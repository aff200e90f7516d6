// The screen shown while a log is scanned: its title, the count of messages
// found so far, and ESC to stop.
#pragma once

#include "log/scan_log.h"

struct LogView;

struct ProgressScreen {
  LogView& view;
  int count_row = 0;  // of the count, for the console's rows
};

// Clears the screen and draws the progress screen for the console's rows.
void show_progress_screen(ProgressScreen& screen);
// The scan's watch on the screen: each count shown as it comes, the keyboard
// looked at (ESC stops the scan; a size change lays the screen out anew, the
// count as far as it got).
ScanWatch progress_watch(ProgressScreen& screen);
