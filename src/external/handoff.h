#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

void view_message(LogView& view);
int16_t edit_message_copy(LogView& view);
int16_t edit_log(LogView& view);
int16_t ask_reload(LogView& view);
void run_shell(LogView& view);
// The keys of the reload question, for the manual page's check.
CommandSheet reload_commands();
