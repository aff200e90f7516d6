#pragma once

#include <cstdint>

#include "log/log_format.h"

struct LogView;

// Fills the page cache with the entries of page cur_page of the current list.
int16_t build_page(LogView& view);

// The fields of one entry's header block, as the list shows them. The four
// texts are the caller's, with room for the page cache's fields (20, 20, 10
// and 80 bytes).
struct EntryFields {
  char* id;
  char* name;
  char* date;
  char* title;
  int16_t number = -1;
  EntryKind kind = kBaseNote;
  // The first comment marker line of the block: the number at its 6th byte,
  // and whether a number stands there at all.
  bool marker = false;
  int16_t marker_number = 0;
  bool marker_has_number = false;
};

enum class EntryRead : uint8_t {
  none,   // no such entry, or the log ends before its header line
  cut,    // the log ends inside its header block: the fields it has, kind 0, no title
  whole,  // its block read up to the line that closes it or its message's end
};

// Reads entry e of the current list: one seek, then its header block in
// pieces of at most 80 bytes until its closing line, or until the next
// header line when no line closes it.
EntryRead read_entry(LogView& view, int e, EntryFields& fields);
