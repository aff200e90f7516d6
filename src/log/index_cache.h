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
// The same with the entries checked at once only where a list of page_entries
// per page opens (its first page and its last) and after the last: a first
// screen then waits for no more than it shows. The other entries are noted in
// view.unchecked_first … unchecked_end - 1 for check_index_rest, which must
// run before anything else of the index is used. The watch is asked while
// what follows the last entry is looked at, as by a scan; when it stops that
// look, the cache is used as far as it goes (its entries checked as usual).
int16_t read_index_file_for_screen(LogView& view, int page_entries, const ScanWatch& watch = ScanWatch{});
// The entries read_index_file_for_screen left, checked now: false when one of
// them does not fit the log (the index is not the log's, and the log must be
// scanned). True at once when none was left.
bool check_index_rest(LogView& view);
void write_index_file(LogView& view);
// The cache's name for view.log_path, into out.
void index_file_name(const char* log_path, char* out, unsigned size);
