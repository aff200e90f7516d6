// Opening a log for a view cycle, and building its index from the cache or by
// a scan. What is shown meanwhile, and which log is opened, are the caller's.
#pragma once

#include <cstdint>

struct LogView;
struct ScanWatch;

enum class OpenResult : uint8_t {
  from_cache,  // open, its index read from the cache (entries may be left to check: check_index_rest)
  needs_scan,  // open, its index to be built by index_by_scan
  no_file,     // view.log_path could not be opened
};

// Opens view.log_path, notes its stamp and reads its index from the cache when
// the cache belongs to it; the cached entries are checked at once where a list
// of page_entries a page opens, the others, and what follows the last entry,
// left for check_index_rest.
OpenResult open_log(LogView& view, int page_entries);

// The index by a scan of the whole open log from its start: the number of
// entries found, 0 when the log holds no message (the index then untouched).
int index_by_scan(LogView& view, const ScanWatch& watch);
