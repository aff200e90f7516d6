// Opening a log for a view cycle: choosing it, opening it, and building its
// index from the cache or by a scan under the progress screen.
#pragma once

#include <cstdint>

struct LogView;

// 0: the log is open and indexed; 1: nothing to view. An index taken from the
// cache may still have entries to check (see confirm_index).
int16_t open_log(LogView& view);
// The cached entries open_log left unchecked, checked now: 0 when the index
// stands; 2 when it did not fit the log, which was then scanned again under
// the progress screen (the list starts anew and must be drawn again); 1 when
// that scan found nothing to view (the program's message given).
int16_t confirm_index(LogView& view);
// The scan alone, on an open log positioned at its start: fills both lists and
// returns the number of entries found (0 … 2000). It looks at whole buffers.
int scan_log(LogView& view);
// How scan_log divides a large log among threads scanning side by side: the
// bytes after its first line into at most `threads` parts of equal size (0: as
// many threads as suit the machine, 1: one thread), each of at least
// part_bytes bytes (the last may be shorter; a log too small for two parts is
// scanned whole). With AVX2 not allowed, the passes over the buffers use
// SSE2. For tests and benchmarks: the index is the same either way.
void set_scan_parts(int threads, int64_t part_bytes);
void set_scan_avx2(bool allowed);
// The number of parts the last scan_log divided the log into (1: scanned whole).
int last_scan_parts();
// The same scan one line piece at a time, the plain way the index is defined:
// the reference the scan above must agree with on every log.
int scan_log_by_pieces(LogView& view);
// Whether a header piece follows the position of the open log, read as the
// scan reads (mid_line: the position is inside a line, after a piece). The
// keyboard is not looked at.
bool header_line_follows(LogView& view, bool mid_line);
