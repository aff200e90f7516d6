// The scan that builds a log's index: every header line of the log, its number
// and offset, up to 2000 of them.
#pragma once

#include <cstdint>

#include "log/log_format.h"
#include "platform/text_stream.h"

struct LogView;
enum class IndexEnd : uint8_t;

// How a scan shows how far it got and learns that it must stop. Both are
// called by the thread that scans the log's first part, never by another.
struct ScanWatch {
  // After entries were added: how many the index holds now.
  void (*counted)(void* context, int entries) = nullptr;
  // Asked after every header line and every buffer, and while the later parts
  // are waited for; false stops the scan, the index ending with what was found.
  bool (*keep_going)(void* context, int entries) = nullptr;
  void* context = nullptr;
};

// The scan alone, on an open log positioned at its start: fills both lists and
// returns the number of entries found (0 … 2000). It looks at whole buffers.
int scan_log(LogView& view, const ScanWatch& watch = {});
// The same scan one line piece at a time, the plain way the index is defined:
// the reference the scan above must agree with on every log. The watch is
// asked after every piece.
int scan_log_by_pieces(LogView& view, const ScanWatch& watch = {});

// The header lines of the log as the scan defines them, with no bound on
// their number or offsets: from the stream's position, one piece of at most
// kScanPieceBytes bytes at a time as text_read returns it, to the end of the
// file. header(offset, piece) is called for each header piece (zero-terminated,
// its line feed kept), after_piece(next_offset) after every piece with the
// offset of the one after it; either one's false ends the walk.
template <class Header, class AfterPiece>
void walk_header_lines(TextStream& log, Header&& header, AfterPiece&& after_piece) {
  char piece[kScanPieceBytes + 1];
  int64_t position = text_tell(log);
  for (;;) {
    if (text_read(log, piece, kScanPieceBytes) == 0) return;
    if (is_header_line(piece) && !header(position, static_cast<const char*>(piece))) return;
    position = text_tell(log);
    if (!after_piece(position)) return;
  }
}

// The header lines that start from the stream's position (a line start) up
// to the first line start at or after `to`, found by the block scan as
// scan_log finds them, with no bound on their number or offsets, in one
// thread: header(context, offset, piece) for each in file order (the piece
// zero-terminated, its line feed kept); its false ends the walk. Several
// walks over parts of one log, each from a line start, together find what a
// walk of the whole log finds.
void scan_header_lines(TextStream& log, int64_t to, bool (*header)(void* context, int64_t offset, const char* piece),
                       void* context);

// How scan_log divides a large log among threads scanning side by side: the
// bytes after its first line into at most `threads` parts of equal size (0: as
// many threads as suit the machine, 1: one thread), each of at least
// part_bytes bytes (the last may be shorter; a log too small for two parts is
// scanned whole). With AVX2 not allowed, the passes over the buffers use
// SSE2. For tests and benchmarks: the index is the same either way.
void set_scan_parts(int threads, int64_t part_bytes);
void set_scan_avx2(bool allowed);
// The number of parts the last scan_log or header_line_follows divided the
// log into (1: scanned whole).
int last_scan_parts();
// How much of its log the last scan_log indexed: the whole log, the first
// kMaxEntries entries (header lines follow them), or the first 2 GiB; a scan
// its watch stopped counts as whole, since it says nothing of the rest.
IndexEnd last_scan_end();

enum class TailCheck : uint8_t {
  no_header,  // no header piece follows
  header,     // one does
  stopped,    // the watch stopped the look before either was settled
};
// Whether a header piece follows the position of the open log, read as the
// scan reads (mid_line: the position is inside a line, after a piece), and
// as fast: divided into parts side by side as a scan from there would be.
// The watch is asked as by a scan (and never told a count); what a stop
// means is the caller's.
TailCheck header_line_follows(LogView& view, bool mid_line, const ScanWatch& watch);

// How much of the open log an index of `entries` entries (the full list's
// first ones) holds: a full index with a header line after its last entry
// holds the first entries; one whose scan would stop where 32-bit offsets end
// holds the first 2 GiB. The rest of the log after the last entry is looked
// at only for a full index or a log longer than 2 GiB.
IndexEnd index_end_of(LogView& view, int entries);
