// The thread order of a list: each conversation as a tree, a base note first,
// each message followed at once by the comments that answer it.
#pragma once

#include <cstddef>
#include <cstdint>

// One message of a list, in log order: its number, and the number its comment
// marker names when it is a comment whose marker carries one.
struct ThreadLink {
  int16_t number = 0;
  int16_t base = 0;
  bool names_base = false;  // a comment, and its marker line holds a number
};

// The parent of message i is the nearest earlier message (j < i) whose number
// is the one i names; a message that names none, or a number that no earlier
// message has, is a root. Roots stay in log order, and every message is
// followed at once by its children, in log order, each with its own after it.
//
// Fills order[0, n) with the indices of links in thread order and depth[k]
// with the depth of order[k] (0 for a root). Every index appears exactly once
// and every child after its parent: a parent always stands earlier in the log
// than its children, so no input makes a loop. The walk is iterative, a chain
// as long as the list included. n is at most kThreadMaxMessages.
//
// scratch holds thread_scratch_words(n) words of the caller's; nothing is
// allocated.
constexpr int kThreadMaxMessages = 32766;
constexpr size_t thread_scratch_words(int n) { return 65536 + 4 * (static_cast<size_t>(n) + 1); }
void thread_order(const ThreadLink* links, int n, int16_t* order, int16_t* depth, int16_t* scratch);
