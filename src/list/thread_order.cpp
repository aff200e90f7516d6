#include "list/thread_order.h"

#include <cstring>

void thread_order(const ThreadLink* links, int n, int16_t* order, int16_t* depth, int16_t* scratch) {
  if (n <= 0) return;
  if (n > kThreadMaxMessages) n = kThreadMaxMessages;
  const size_t count = static_cast<size_t>(n) + 1;
  // The latest message seen with each of the 65536 numbers while the list is
  // walked in log order: the nearest earlier one when a comment names it.
  int16_t* latest = scratch;
  // Children in log order: each node's parent, first and last child, and
  // next sibling (-1 for none). Roots are the children of a virtual node n.
  int16_t* parent = latest + 65536;
  int16_t* first_child = parent + count;
  int16_t* last_child = first_child + count;
  int16_t* next_sibling = last_child + count;
  std::memset(scratch, 0xFF, thread_scratch_words(n) * sizeof(int16_t));

  const int root = n;
  for (int i = 0; i < n; ++i) {
    int p = root;
    if (links[i].names_base) {
      const int j = latest[static_cast<uint16_t>(links[i].base)];
      if (j >= 0) p = j;
    }
    parent[i] = static_cast<int16_t>(p);
    if (last_child[p] < 0) {
      first_child[p] = static_cast<int16_t>(i);
    } else {
      next_sibling[last_child[p]] = static_cast<int16_t>(i);
    }
    last_child[p] = static_cast<int16_t>(i);
    latest[static_cast<uint16_t>(links[i].number)] = static_cast<int16_t>(i);
  }

  // Pre-order from the virtual node: down to a first child, else on to the
  // next sibling of the node or of its nearest ancestor that has one.
  int k = 0;
  int node = root;
  int level = -1;
  for (;;) {
    int next = first_child[node];
    if (next >= 0) {
      ++level;
    } else {
      while (node != root && next_sibling[node] < 0) {
        node = parent[node];
        --level;
      }
      if (node == root) break;
      next = next_sibling[node];
    }
    node = next;
    order[k] = static_cast<int16_t>(node);
    depth[k] = static_cast<int16_t>(level);
    ++k;
  }
}
