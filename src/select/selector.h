#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/commands.h"

struct LogView;

enum class SelectEnd : uint8_t {
  chosen,    // the user chose a log: its name is in view.log_path
  none,      // no log: ESC or Q, or no memory for the names
  no_match,  // no file matches the pattern (nothing was shown)
  searched,  // "/": the search of the logs listed found messages (PickerSearch::run said so)
};
// "/" in the selector: the prompt, then run with the logs listed (each with
// the pattern's directory part) and the text typed, in Shift_JIS. True when
// the selector is to end with SelectEnd::searched; false gives the grid back
// as it was (the search stopped before it found anything, or found nothing).
struct PickerSearch {
  bool (*run)(void* context, const std::vector<std::string>& logs, const char* text) = nullptr;
  void* context = nullptr;
};
// Where the selector stands: the highlighted name, and the row of names at
// the top of the grid when the names need more rows than the screen has.
struct SelectorPlace {
  int highlighted = 0;
  int first_row = 0;
};
// Without a search, "/" is no key of the selector. With a place, the
// selector starts there (as near as the names found now allow) and leaves
// where it ended in it, so that it can be shown again as it was.
SelectEnd select_log(LogView& view, const PickerSearch* search = nullptr, SelectorPlace* place = nullptr);
// Name buffers of the selector's table that exist now: 0 whenever no
// selector runs.
int selector_buffers_in_use();
// The selector's command table, for its help.
CommandSheet selector_commands();
