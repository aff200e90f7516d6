// What the parts of the scan share: where header pieces go, and the block
// scan over whole buffers of lines that every way of scanning runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "frame/log_view.h"
#include "platform/text_stream.h"

struct ScanWatch;

namespace scan_detail {

struct Chunk;

// Where header pieces go: into the index (the watch told), into a part of the
// log scanned by another thread, or (a probe) only noted.
struct Sink {
  TextStream& log;
  LogView* view = nullptr;  // the index; null for a part
  const ScanWatch* watch = nullptr;
  Chunk* chunk = nullptr;   // the part scanned, in its own thread
  int n = 0;
  bool probe = false;  // stop at the first header piece, noting only that there is one
  bool found = false;
  int64_t stop_at = INT64_MAX;  // the first line start not to scan
  bool reached = false;         // the scan came to stop_at (or the end of the file when it is unbounded)
  bool stopped = false;         // the watch said to stop
  bool beyond_offsets = false;  // the scan stopped at a piece that 32-bit offsets cannot reach
  // Set for a walk with no bound: each header piece goes here instead of an
  // index (any offset, any number of them); its false ends the scan.
  bool (*on_header)(void* context, int64_t position, const char* piece) = nullptr;
  void* header_context = nullptr;
};

// A part of the log, [from, to) in line starts, scanned by a thread of its
// own: the lines that start in it, each to its end (the last one reaching
// past to). Its entries stay here until the parts in front of it are done.
struct Chunk {
  int64_t from = 0;
  int64_t to = 0;
  TextStream stream;
  int32_t offsets[kMaxEntries];
  int16_t numbers[kMaxEntries];
  int n = 0;
  bool reached = false;  // every line that starts in the part was scanned
  bool probe = false;    // stop at the part's first header piece, noting only that there is one
  bool found = false;
  bool beyond_offsets = false;  // its scan stopped at a piece that 32-bit offsets cannot reach
  std::atomic<bool>* cancel = nullptr;
  std::atomic<bool> done{false};
  std::mutex* lock = nullptr;
  std::condition_variable* wake = nullptr;
};

// Whether the scan goes on: the watch asked, sink.stopped noting its no (a
// part in its own thread only asks whether the scan was stopped).
bool keep_going(Sink& sink);
// The watch told of the entries the index holds now.
void tell_count(Sink& sink);
// The reader's way, piece by piece, from a piece start up to the end of its
// line (or of the file). False when the scan must end.
bool scan_pieces_of_line(Sink& sink);
// The block scan from a line start to the end of the log, or to the first
// line start at or after sink.stop_at (or until the sink is full, or stopped).
void scan_blocks(Sink& sink);
// The log from the line start where the stream stands, divided into parts
// scanned side by side (see scan_parts.cpp). A probe's parts are probes too.
void scan_in_parts(Sink& sink, int parts, int64_t part);
// How many threads a scan divides a log among.
int threads_for_scan();
int64_t smallest_part_bytes();
void set_threads(int threads, int64_t part_bytes);
void allow_avx2(bool allowed);

}  // namespace scan_detail
