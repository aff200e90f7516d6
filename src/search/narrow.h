// The search over the log: which messages of the current list hold a text,
// and which line of the loaded message holds it next.
//
// A message holds the text when its header line or any line the reader
// would show of it does: the line pieces that the text loader keeps (pager
// prompts dropped, up to the message's end, the first 700 pieces), each up to
// its first zero byte, since that is what is shown of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/text_stream.h"
#include "search/matcher.h"

struct LogView;
struct TextStream;

namespace search {

// Asked now and then while the log is searched, with the share done (done of
// total entries); false stops the search.
struct SearchWatch {
  bool (*poll)(void* context, int done, int total) = nullptr;
  void* context = nullptr;
};

// Sets keep[i] to 1 for each entry i (0 … last_index) of the current list
// whose message holds the text, else 0. The log is read in large blocks from
// one buffer kept for the whole run; nothing is allocated. Returns the number
// of entries marked, or -1 when the watch stopped the search or the log could
// not be read (keep then holds no meaning, and the list is left as it was).
int mark_matching_entries(LogView& view, const Needle& needle, uint8_t* keep, const SearchWatch& watch);

// One log searched message by message with a block buffer of the caller's,
// so that logs and parts of a log can be searched side by side, each by a
// LogSearch of its own: the same reading as mark_matching_entries, which
// uses one itself. The buffer has kBlockMargin bytes in front of it and
// kBlockSlack after it (log/log_reader.h).
class LogSearch {
 public:
  LogSearch(const TextStream& log, const Needle& needle, uint8_t* buffer, size_t buffer_bytes);
  ~LogSearch();
  LogSearch(const LogSearch&) = delete;
  LogSearch& operator=(const LogSearch&) = delete;

  // Whether the message whose header line starts at offset holds the text.
  bool holds(int64_t offset);
  // False only when the message at `from` cannot hold the text whatever its
  // reading: its header line and the one at `to` (the next message's, at a
  // line start) are both boundary lines, so its reading ends at `to` at the
  // latest, and none of the bytes between holds a form of the text's anchor
  // followed by one of the next character, nor a carriage return the reader
  // drops. True when it may (then holds() tells), also when the bytes cannot
  // be read. Much quicker than holds() over messages of plain lines.
  bool may_hold(int64_t from, int64_t to);
  // The same, looking at the bytes where `near` (another stream over the
  // same log, such as the one its header lines are found with) holds them in
  // its buffer, with no read of the log; where it does not hold them all, as
  // may_hold(from, to).
  bool may_hold(int64_t from, int64_t to, const TextStream& near);
  // The lines of that message that hold the text, by the same rule: the
  // header line, and each line the reader shows that holds it, in order;
  // line(context, text, n) for each (its bytes up to its first zero, no line
  // feed). Returns how many there were.
  int matching_lines(int64_t offset, void (*line)(void* context, const char* text, size_t n), void* context);
  // A read of the log failed: what was said since then holds no meaning.
  bool failed() const;
  // Reads of the log so far.
  int reads() const;

 private:
  struct State;
  // The state lives here, its stream beside the log's included: a search
  // allocates nothing.
  alignas(64) unsigned char storage_[1024 + sizeof(TextStream)];
  State* state_;
};

// With AVX2 not allowed, the quick look at a message's bytes uses SSE2, as
// on a processor without it. For tests and benchmarks: what is found is the
// same either way. Set before a search starts.
void set_search_avx2(bool allowed);

// Narrows the current list to the marked entries, keeping their order.
void keep_marked_entries(LogView& view, const uint8_t* keep);

// The first of the loaded message's line buffers from `from` up to
// line_count − 1 that holds the text, or -1.
int find_line_from(const LogView& view, const Needle& needle, int from, int line_count);
// The last line before line `before` that holds the needle, or -1; as
// find_line_from, only the header line and the lines the reader shows count.
int find_line_before(const LogView& view, const Needle& needle, int before, int line_count);

}  // namespace search
