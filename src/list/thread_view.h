// The current list in the order the user chose: log order, or thread order
// (list/thread_order.h) over the links of the messages' header blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct LogView;

// With thread_order 1: the current list's entries put back in log order
// (their offsets rising, as the full list holds them), their header blocks
// read once each for their numbers and comment markers, and the entries put
// in thread order, thread_depths filled. With thread_order 0 the list is put
// back in log order when it is not in it (after a switch back). Nothing is
// allocated.
void order_current_list(LogView& view);

// The index of the current list's entry at this offset, or -1.
int index_of_offset(const LogView& view, int32_t offset);

// The title column of a comment in thread order: the title indented two
// columns a level below its root (at most eight levels shown) after the tree
// mark "+- ", cut to the 53 bytes a title has, never inside a double-byte
// character. Depth 0 gives the title as it is. out holds at least 81 bytes.
void thread_title(char* out, const char* title, int depth);
