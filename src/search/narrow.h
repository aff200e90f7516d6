// The search over the log: which messages of the current list hold a text,
// and which line of the loaded message holds it next.
//
// A message holds the text when its header line or any line the reader
// would show of it does: the line pieces that the text loader keeps (pager
// prompts dropped, up to the message's end, the first 700 pieces), each up to
// its first zero byte, since that is what is shown of it.
#pragma once

#include <cstdint>

#include "search/matcher.h"

struct LogView;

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

// Narrows the current list to the marked entries, keeping their order.
void keep_marked_entries(LogView& view, const uint8_t* keep);

// The first of the loaded message's line buffers from `from` up to
// line_count − 1 that holds the text, or -1.
int find_line_from(const LogView& view, const Needle& needle, int from, int line_count);
// The last line before line `before` that holds the needle, or -1; as
// find_line_from, only the header line and the lines the reader shows count.
int find_line_before(const LogView& view, const Needle& needle, int before, int line_count);

}  // namespace search
