#pragma once

#include <cstdint>

struct LogView;

void view_message(LogView& view);
int16_t edit_message_copy(LogView& view);
int16_t edit_log(LogView& view);
int16_t ask_reload(LogView& view);
void run_shell(LogView& view);
