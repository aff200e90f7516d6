// Loading one message's text into the line buffers.
#pragma once

#include <cstdint>

struct LogView;

inline constexpr char kEndSentinel[] = "|end|";

// Fills view.lines from the log's current position: the number of lines before
// the sentinel, or 700 when the message filled every slot.
int16_t load_message_text(LogView& view);
// True when slot k holds the sentinel (a plain substring test).
bool slot_is_end(const LogView& view, int k);
int16_t close_log(LogView& view);
