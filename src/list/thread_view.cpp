#include "list/thread_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/console.h"
#include "frame/log_view.h"
#include "list/page_builder.h"
#include "list/thread_order.h"

namespace {

constexpr int kShownLevels = 8;
constexpr size_t kTitleBytes = 53;  // as the page builder keeps them
constexpr char kTreeMark[] = "+- ";

// The work space of an ordering, kept for the whole run.
struct ThreadWork {
  ThreadLink links[kMaxEntries];
  int16_t order[kMaxEntries];
  int16_t depth[kMaxEntries];
  int32_t offsets[kMaxEntries];
  int16_t numbers[kMaxEntries];
  int16_t scratch[thread_scratch_words(kMaxEntries)];
};
ThreadWork work;

int entries(const LogView& view) {
  const int n = view.last_index + 1;
  return n < 0 ? 0 : (n > kMaxEntries ? kMaxEntries : n);
}

bool in_log_order(const LogView& view, int n) {
  for (int i = 1; i < n; ++i) {
    if (view.offsets[i - 1] > view.offsets[i]) return false;
  }
  return true;
}

// The entries sorted by offset; entries of equal offsets keep their order.
void put_in_log_order(LogView& view, int n) {
  if (in_log_order(view, n)) return;
  int16_t* idx = work.order;
  for (int i = 0; i < n; ++i) idx[i] = static_cast<int16_t>(i);
  std::sort(idx, idx + n, [&](int16_t a, int16_t b) {
    if (view.offsets[a] != view.offsets[b]) return view.offsets[a] < view.offsets[b];
    return a < b;
  });
  for (int k = 0; k < n; ++k) {
    work.offsets[k] = view.offsets[idx[k]];
    work.numbers[k] = view.numbers[idx[k]];
  }
  std::memcpy(view.offsets.get(), work.offsets, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(view.numbers.get(), work.numbers, static_cast<size_t>(n) * sizeof(int16_t));
}

}  // namespace

void order_current_list(LogView& view) {
  const int n = entries(view);
  put_in_log_order(view, n);
  if (view.thread_order != 1 || n == 0) return;

  char id[20], name[20], date[10], title[80];
  for (int e = 0; e < n; ++e) {
    EntryFields f{id, name, date, title};
    read_entry(view, e, f);
    ThreadLink& link = work.links[e];
    // The index's number: the one the reader's navigation goes by.
    link.number = view.numbers[e];
    link.base = f.marker_number;
    link.names_base = f.kind == kComment && f.marker && f.marker_has_number;
  }
  thread_order(work.links, n, work.order, work.depth, work.scratch);
  for (int k = 0; k < n; ++k) {
    work.offsets[k] = view.offsets[work.order[k]];
    work.numbers[k] = view.numbers[work.order[k]];
  }
  std::memcpy(view.offsets.get(), work.offsets, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(view.numbers.get(), work.numbers, static_cast<size_t>(n) * sizeof(int16_t));
  std::memcpy(view.thread_depths.get(), work.depth, static_cast<size_t>(n) * sizeof(int16_t));
}

int index_of_offset(const LogView& view, int32_t offset) {
  for (int i = 0; i < entries(view); ++i) {
    if (view.offsets[i] == offset) return i;
  }
  return -1;
}

void thread_title(char* out, const char* title, int depth) {
  if (depth <= 0) {
    std::snprintf(out, 81, "%s", title);
    return;
  }
  const int level = depth < kShownLevels ? depth : kShownLevels;
  size_t at = 0;
  for (int k = 0; k < 2 * (level - 1); ++k) out[at++] = ' ';
  std::memcpy(out + at, kTreeMark, sizeof kTreeMark - 1);
  at += sizeof kTreeMark - 1;
  // Whole characters only, as many as the rest of the title's bytes hold.
  const size_t room = kTitleBytes - at;
  const size_t len = std::strlen(title);
  size_t take = 0;
  while (take < len) {
    const size_t w = is_lead_byte(static_cast<uint8_t>(title[take])) ? 2 : 1;
    if (take + w > room || take + w > len) break;
    take += w;
  }
  std::memcpy(out + at, title, take);
  out[at + take] = 0;
}
