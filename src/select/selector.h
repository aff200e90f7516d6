#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

enum class SelectEnd : uint8_t {
  chosen,    // the user chose a log: its name is in view.log_path
  none,      // no log: ESC or Q, or no memory for the names
  no_match,  // no file matches the pattern (nothing was shown)
};
SelectEnd select_log(LogView& view);
// Name buffers of the selector's table that exist now: 0 whenever no
// selector runs.
int selector_buffers_in_use();
// The selector's command table, for its help.
CommandSheet selector_commands();
