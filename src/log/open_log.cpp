#include "log/open_log.h"

#include "frame/log_view.h"
#include "log/index_cache.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"

OpenResult open_log(LogView& view, int page_entries) {
  if (!text_open(view.log, view.log_path)) return OpenResult::no_file;
  view.log_stamp = text_stamp(view.log);
  view.index_end = IndexEnd::whole;
  view.unchecked_index_end = false;
  if (read_index_file_for_screen(view, page_entries) != 0) return OpenResult::needs_scan;
  // A full index, or a log past 2 GiB, is looked at after the last entry to
  // tell: after the first screen, with the cache's other checks.
  view.unchecked_index_end = true;
  return OpenResult::from_cache;
}

int index_by_scan(LogView& view, const ScanWatch& watch) {
  text_seek(view.log, 0);
  const int n = scan_log(view, watch);
  if (n > 0) {
    view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
    view.index_end = last_scan_end();
  }
  return n;
}
