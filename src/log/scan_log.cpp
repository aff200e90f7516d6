#include "log/scan_log.h"

#include <cstdint>

#include "frame/log_view.h"
#include "log/log_format.h"
#include "log/scan_sink.h"
#include "platform/text_stream.h"

using scan_detail::Sink;

namespace {

int last_parts = 0;  // of the last scan_log or header_line_follows
IndexEnd last_end = IndexEnd::whole;  // how much of its log the last scan_log indexed

// The block scan from the line start where the stream stands to the end of
// the log, divided into parts scanned side by side when the log is large;
// the number of parts (1: scanned whole).
int scan_rest(Sink& sink) {
  // Past 2 GiB nothing is indexed: the parts end there (the last one runs on
  // to a line start beyond it, and stops at the first piece beyond).
  int64_t end = text_size(sink.log);
  if (end > int64_t{INT32_MAX} + 1) end = int64_t{INT32_MAX} + 1;
  int64_t left = end - text_tell(sink.log);
  // Parts of equal size, at least part_bytes each, one per thread.
  int threads = scan_detail::threads_for_scan();
  int64_t part = left > 0 ? (left + threads - 1) / threads : 1;
  if (part < scan_detail::smallest_part_bytes()) part = scan_detail::smallest_part_bytes();
  const int parts = left > part ? static_cast<int>((left + part - 1) / part) : 1;
  if (parts >= 2) {
    scan_detail::scan_in_parts(sink, parts, part);
  } else {
    scan_detail::scan_blocks(sink);
  }
  return parts;
}

}  // namespace

// The reference: one piece at a time, as the log's format describes the scan.
// It reads with text_read on purpose: it is the definition that every other
// way of scanning must agree with.
int scan_log_by_pieces(LogView& view, const ScanWatch& watch) {
  int n = 0;
  // Offsets are 32-bit: what lies beyond 2 GiB cannot be indexed.
  if (text_tell(view.log) > INT32_MAX) return 0;
  walk_header_lines(
      view.log,
      [&](int64_t position, const char* piece) {
        int16_t number = number_at_sixth_byte(piece);
        view.numbers[n] = view.all_numbers[n] = number;
        view.offsets[n] = view.all_offsets[n] = static_cast<int32_t>(position);
        ++n;
        if (watch.counted != nullptr) watch.counted(watch.context, n);
        return true;
      },
      [&](int64_t next) {
        if (watch.keep_going != nullptr && !watch.keep_going(watch.context, n)) return false;
        return n < kMaxEntries && next <= INT32_MAX;
      });
  return n;
}

// The same index, found by looking at whole buffers of lines: only the '='
// bytes that can begin a piece are looked at. The watch is asked after every
// header line and every buffer (and every piece where pieces are read).
int scan_log(LogView& view, const ScanWatch& watch) {
  Sink sink{view.log, &view, &watch};
  // The first line as the reader takes it, so that a stop already asked for
  // ends the scan after its first piece.
  last_parts = 1;
  last_end = IndexEnd::whole;
  if (scan_detail::scan_pieces_of_line(sink)) last_parts = scan_rest(sink);
  // A scan stopped by its watch says nothing of the rest of the log; a full
  // index is whole only when no header line follows its last entry.
  if (!sink.stopped) {
    if (sink.n >= kMaxEntries) {
      last_end = index_end_of(view, sink.n);
    } else if (sink.beyond_offsets) {
      last_end = IndexEnd::first_2gib;
    }
  }
  return sink.n;
}

IndexEnd last_scan_end() { return last_end; }

void scan_header_lines(TextStream& log, int64_t to, bool (*header)(void*, int64_t, const char*), void* context) {
  Sink sink{log};
  sink.stop_at = to;
  sink.on_header = header;
  sink.header_context = context;
  scan_detail::scan_blocks(sink);
}

void set_scan_parts(int threads, int64_t part_bytes) { scan_detail::set_threads(threads, part_bytes); }

void set_scan_avx2(bool allowed) { scan_detail::allow_avx2(allowed); }

int last_scan_parts() { return last_parts; }

IndexEnd index_end_of(LogView& view, int entries) {
  if (entries <= 0) return IndexEnd::whole;
  if (entries < kMaxEntries && text_size(view.log) <= int64_t{INT32_MAX} + 1) return IndexEnd::whole;
  char piece[kScanPieceBytes + 1];
  const int64_t back = text_tell(view.log);
  IndexEnd end = IndexEnd::whole;
  if (text_seek(view.log, view.all_offsets[entries - 1])) {
    const int got = text_read(view.log, piece, kScanPieceBytes);
    const ScanWatch none;
    Sink sink{view.log, &view, &none};
    sink.probe = true;
    if (got > 0 && (piece[got - 1] == '\n' || scan_detail::scan_pieces_of_line(sink))) scan_rest(sink);
    if (sink.found) {
      if (entries >= kMaxEntries) end = IndexEnd::first_entries;
    } else if (sink.beyond_offsets) {
      end = IndexEnd::first_2gib;
    }
  }
  text_seek(view.log, back);
  return end;
}

// The scan's own passes, its parts side by side included, with the watch
// asked as in a scan; a probe adds nothing to the index.
TailCheck header_line_follows(LogView& view, bool mid_line, const ScanWatch& watch) {
  Sink sink{view.log, &view, &watch};
  sink.probe = true;
  last_parts = 1;
  if (!mid_line || scan_detail::scan_pieces_of_line(sink)) last_parts = scan_rest(sink);
  if (sink.found) return TailCheck::header;
  return sink.stopped ? TailCheck::stopped : TailCheck::no_header;
}
