// The real terminal, over ncursesw.
#pragma once

#include "platform/grid_console.h"

namespace platform {

// The terminal console; it takes the terminal over only in begin().
Console& terminal_console();

}  // namespace platform
