#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

// What the view does after the editor: go on with the index as it is, or read
// the log again (it changed and the user asked for it, or it is gone).
enum class AfterEdit : uint8_t { go_on, read_again };

void view_message(LogView& view);
AfterEdit edit_message_copy(LogView& view);
AfterEdit edit_log(LogView& view);
// The question whether a log changed by the editor is read again: Y or N.
AfterEdit ask_reload(LogView& view);
void run_shell(LogView& view);
// The keys of the reload question, for the manual page's check.
CommandSheet reload_commands();
