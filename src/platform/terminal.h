// The real terminal, described by terminfo (ncurses' libtinfo).
#pragma once

#include "platform/grid_console.h"

namespace platform {

// The terminal console; it takes the terminal over only in begin().
Console& terminal_console();

}  // namespace platform
