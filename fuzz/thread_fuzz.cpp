// The thread order, over plain records and over logs.
//
// Input: byte 0 the mode. Mode bit 0 set: records of three bytes each
// (number, base number, whether the base is named), numbers taken modulo 16
// (bit 1 clear: many repeats) or as they are; bit 2 makes the records a chain
// as long as the list may be, each naming the one before, with the records'
// bytes changing some links. Mode bit 0 clear: the rest is a log; it is
// scanned, put in thread order, drawn page by page, rewritten (cut at the
// point bytes 1 and 2 give, or emptied) and drawn again, then put back in log
// order.
//
// Checks: every message exactly once; a root has depth 0 and each comment
// the depth of its parent plus one; the parent of each message is the
// nearest earlier message of the list with the number it names (a root when
// there is none), and it stands before it, with every entry between them in
// its subtree; back in log order the list is the full list again.
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/console.h"
#include "fuzz_support.h"
#include "list/list_screen.h"
#include "list/page_builder.h"
#include "list/thread_order.h"
#include "list/thread_view.h"
#include "log/scan_log.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "thread_fuzz: %s\n", what);
  __builtin_trap();
}

// The parent a message must have: the nearest earlier one with the number it
// names, or -1.
std::vector<int> reference_parents(const std::vector<ThreadLink>& links) {
  std::vector<int> parent(links.size(), -1);
  for (size_t i = 0; i < links.size(); ++i) {
    if (!links[i].names_base) continue;
    for (size_t j = i; j-- > 0;) {
      if (links[j].number == links[i].base) {
        parent[i] = static_cast<int>(j);
        break;
      }
    }
  }
  return parent;
}

// order[k] is the message at place k, depth[k] its depth: checked against
// the parents the links give.
void check_order(const std::vector<ThreadLink>& links, const int16_t* order, const int16_t* depth) {
  const size_t n = links.size();
  const std::vector<int> parent = reference_parents(links);
  std::vector<int> place(n, -1);
  for (size_t k = 0; k < n; ++k) {
    if (order[k] < 0 || static_cast<size_t>(order[k]) >= n) fail("a place holds no message of the list");
    if (place[static_cast<size_t>(order[k])] >= 0) fail("a message stands twice");
    place[static_cast<size_t>(order[k])] = static_cast<int>(k);
  }
  // The parent of the message at place k is the nearest place before k with
  // one level less: so the subtree of each message follows it unbroken.
  std::vector<int> last_at_level(n + 1, -1);
  int last_root = -1;
  for (size_t k = 0; k < n; ++k) {
    const int m = order[k];
    const int d = depth[k];
    if (d < 0 || static_cast<size_t>(d) >= n) fail("a depth out of range");
    if (k > 0 && d > depth[k - 1] + 1) fail("a depth more than one below the entry before");
    const int want = parent[static_cast<size_t>(m)];
    if (want < 0) {
      if (d != 0) fail("a root that is not at depth 0");
      if (m < last_root) fail("roots out of log order");
      last_root = m;
    } else {
      if (d == 0) fail("a comment with a parent at depth 0");
      const int p = last_at_level[static_cast<size_t>(d - 1)];
      if (p < 0 || order[p] != want) fail("a comment not in its parent's subtree");
      if (place[static_cast<size_t>(want)] >= static_cast<int>(k)) fail("a child before its parent");
    }
    last_at_level[static_cast<size_t>(d)] = static_cast<int>(k);
  }
  // Siblings in log order.
  for (size_t k = 1; k < n; ++k) {
    for (size_t j = k; j-- > 0;) {
      if (depth[j] < depth[k]) break;
      if (depth[j] == depth[k]) {
        if (order[j] > order[k]) fail("siblings out of log order");
        break;
      }
    }
  }
}

void plain_records(uint8_t mode, const uint8_t* data, size_t size) {
  std::vector<ThreadLink> links;
  const bool wide = (mode & 2) != 0;
  if ((mode & 4) != 0) {
    for (int i = 0; i < kMaxEntries; ++i) links.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i - 1), i > 0});
    for (size_t r = 0; r + 3 <= size; r += 3) {
      const size_t at = (data[r] | (data[r + 1] << 8)) % links.size();
      links[at].base = static_cast<int16_t>(data[r + 2] * 8);
      links[at].names_base = (data[r + 2] & 1) != 0;
    }
  } else {
    for (size_t r = 0; r + 3 <= size && links.size() < 600; r += 3) {
      const int16_t number = wide ? static_cast<int16_t>(data[r] | (data[r + 2] << 8)) : static_cast<int16_t>(data[r] % 16);
      const int16_t base = wide ? static_cast<int16_t>(data[r + 1] | (data[r + 2] << 8)) : static_cast<int16_t>(data[r + 1] % 16);
      links.push_back({number, base, (data[r + 2] & 1) != 0});
    }
  }
  const int n = static_cast<int>(links.size());
  std::vector<int16_t> order(links.size() + 1, -1), depth(links.size() + 1, -1);
  static std::vector<int16_t> scratch(thread_scratch_words(kMaxEntries));
  thread_order(links.data(), n, order.data(), depth.data(), scratch.data());
  check_order(links, order.data(), depth.data());
}

void draw_pages(LogView& view, FuzzWorld& world) {
  for (int page = 0; page <= view.last_index / view.lines_per_page && page < 8; ++page) {
    view.cur_page = static_cast<int16_t>(page);
    view.cur_row = 0;
    build_page(view);
    view.page_count = draw_list(view);
    const platform::Screen& screen = world.console.screen();
    if (screen.row < 0 || screen.row >= screen.rows || screen.col < 0 || screen.col >= platform::kColumns)
      fail("console position outside the grid");
  }
}

void log_input(const uint8_t* data, size_t size) {
  if (size < 3) return;
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  view.settings = Settings{};
  view.settings.chapter = data[0] >> 7;
  view.lines_per_page = static_cast<int16_t>(world.console.rows() - 2);
  set_filtered(view, 0);
  view.thread_order = 0;
  const uint8_t* log = data + 3;
  const size_t log_size = size - 3;
  std::string path = fuzz_file(log, log_size);
  if (!text_open(view.log, path.c_str())) fail("the log cannot be opened");
  const int n = scan_log(view);
  view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);

  // The links as the order must read them: each entry's block in log order.
  std::vector<ThreadLink> links;
  char id[20], name[20], date[10], title[80];
  for (int e = 0; e < n; ++e) {
    EntryFields f{id, name, date, title};
    read_entry(view, e, f);
    links.push_back({view.numbers[e], f.marker_number, f.kind == kComment && f.marker && f.marker_has_number});
  }
  view.thread_order = 1;
  order_current_list(view);
  if (view.last_index != n - 1) fail("the thread order changed the list's length");
  std::vector<int16_t> order(static_cast<size_t>(n) + 1), depth(static_cast<size_t>(n) + 1);
  for (int k = 0; k < n; ++k) {
    int e = 0;
    while (e < n && view.all_offsets[e] != view.offsets[k]) ++e;
    if (e == n) fail("an entry not of the full list");
    order[static_cast<size_t>(k)] = static_cast<int16_t>(e);
    depth[static_cast<size_t>(k)] = view.thread_depths[k];
    if (view.numbers[k] != view.all_numbers[e]) fail("an entry's number parted from its offset");
  }
  check_order(links, order.data(), depth.data());
  draw_pages(view, world);

  // The log rewritten under the list: cut short, or emptied.
  const size_t cut = (data[1] | (data[2] << 8)) % (log_size + 1);
  rewrite_fuzz_file(log, (data[0] & 2) != 0 ? 0 : cut);
  draw_pages(view, world);
  order_current_list(view);  // in thread order again, from what is left
  draw_pages(view, world);

  view.thread_order = 0;
  order_current_list(view);
  for (int k = 0; k < n; ++k) {
    if (view.offsets[k] != view.all_offsets[k] || view.numbers[k] != view.all_numbers[k])
      fail("log order is not the full list again");
  }
  text_close(view.log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) != 0) {
    plain_records(data[0], data + 1, size - 1);
  } else {
    log_input(data, size);
  }
  return 0;
}
