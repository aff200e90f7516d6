// The index cache beside a log (its name with ".IDX").
#pragma once

#include <cstdint>

#include "log/scan_log.h"

struct LogView;

// 0 when the cache belonged to the log and filled the index; 1 when not used.
// Every cached entry is checked against the log first (its offset starts a
// header line with its number, and no header line follows the last one when
// the cache is not full): the minute stamp cannot tell a log saved again
// within the same minute.
int16_t read_index_file(LogView& view);
// The same with the entries checked at once only on the page where a list of
// page_entries per page opens (its first, or its last with the page setting):
// a first screen then waits for no more than it shows, its reads taken as one
// batch together with those of its page builder. The other entries are noted in
// view.unchecked_first … unchecked_end - 1, and what follows the last entry
// (no header line may, when the cache is not full) in view.unchecked_tail,
// for check_index_rest, which must run before anything else of the index is
// used. The watch is asked while what follows the last entry is looked at,
// as by a scan; when it stops that look, the cache is used as far as it goes
// (its entries checked as usual).
int16_t read_index_file_for_screen(LogView& view, int page_entries, const ScanWatch& watch = ScanWatch{});
// Whether read_index_file_for_screen left anything for check_index_rest.
bool index_left_to_check(const LogView& view);
// What read_index_file_for_screen left, checked now: false when an entry does
// not fit the log or a header line follows the last (the index is not the
// log's, and the log must be scanned). True at once when nothing was left.
// The watch is asked, and may stop the look, as in read_index_file_for_screen.
bool check_index_rest(LogView& view, const ScanWatch& watch = ScanWatch{});
void write_index_file(LogView& view);
// The cache's name for view.log_path, into out.
void index_file_name(const char* log_path, char* out, unsigned size);
