// One view cycle: a log chosen and opened, its index from the cache or by a
// scan under the progress screen, then the list until a command ends it.
#pragma once

#include <cstdint>

struct LogView;

enum class CycleEnd : uint8_t {
  quit,             // Q: the program ends
  nothing_to_view,  // no log chosen, none opened, or one without a message (the reason shown)
  next_cycle,       // another log to choose, or the same one read again (view.reopen)
};

// The program's exit code for a cycle that ended it.
int exit_code(CycleEnd end);

CycleEnd browse_log(LogView& view);

// The log of the cycle chosen (the selector for a pattern, unless view.reopen
// asks for view.log_path again), opened and indexed; the list set to start on
// its first page (its last with the page setting). False when there is
// nothing to view, the program's message given. An index taken from the cache
// may still have entries to check (confirm_index).
bool open_view(LogView& view);

enum class IndexCheck : uint8_t {
  stands,           // the cached index fits the log
  scanned_again,    // it did not: the log was scanned again, the list starts anew
  nothing_to_view,  // that scan found no message (the program's message given)
};
// The cached entries open_view left unchecked, and what follows the last of
// them, checked now.
IndexCheck confirm_index(LogView& view);
