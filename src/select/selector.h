#pragma once

#include <cstdint>

struct LogView;

// 0 when the user chose a log (its name is in view.log_path), 1 otherwise.
int16_t select_log(LogView& view);
