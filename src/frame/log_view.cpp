/*
 * Manages the heap arrays of a LogView and the shared page height lines_per_page. The arrays come
 * zero-filled from calloc and go back through release_buffers, which also copes with a partly
 * failed allocation. When the console's rows change, follow_page_height recounts the cursor's page
 * and row for the new height.
 */
#include "frame/log_view.h"

#include <cstdlib>

#include "frame/console.h"

int16_t lines_per_page = 22;

namespace {
template <typename T>
T* zeroed(size_t n) {
  return static_cast<T*>(std::calloc(n, sizeof(T)));
}
}  // namespace

bool follow_page_height(LogView& view) {
  int height = console_rows() - 2;
  // One slot stays free for the -1 that ends page_numbers, so a page holds at most 39 entries.
  if (height > kPageSlots - 1) height = kPageSlots - 1;
  if (height < 1) height = 1;
  if (height == lines_per_page) return false;
  // Taken with the old height before that is overwritten: page 2, row 3 at 22 lines is index 47,
  // which at 10 lines becomes page 4, row 7.
  const int index = view.cur_page * lines_per_page + view.cur_row;
  lines_per_page = static_cast<int16_t>(height);
  view.cur_page = static_cast<int16_t>(index / height);
  view.cur_row = static_cast<int16_t>(index % height);
  return true;
}

bool allocate_index_arrays(LogView& view) {
  // All are requested before any failure is looked at.
  view.page_numbers = zeroed<int16_t>(kPageSlots);
  view.page_kinds = zeroed<int16_t>(kPageSlots);
  view.history = zeroed<int16_t>(kHistoryMax + 1);
  view.offsets = zeroed<int32_t>(kMaxEntries);
  view.numbers = zeroed<int16_t>(kMaxEntries);
  view.all_offsets = zeroed<int32_t>(kMaxEntries);
  view.all_numbers = zeroed<int16_t>(kMaxEntries);
  return view.page_numbers && view.page_kinds && view.history && view.offsets && view.numbers && view.all_offsets &&
         view.all_numbers;
}

bool allocate_line_buffers(LogView& view) {
  view.lines = zeroed<LineBuffer>(kLineSlots);
  return view.lines != nullptr;
}

void release_buffers(LogView& view) {
  std::free(view.page_numbers);
  std::free(view.page_kinds);
  std::free(view.history);
  std::free(view.offsets);
  std::free(view.numbers);
  std::free(view.all_offsets);
  std::free(view.all_numbers);
  std::free(view.lines);
  // Null pointers make a second call harmless, since free ignores null.
  view.page_numbers = view.page_kinds = view.history = view.numbers = view.all_numbers = nullptr;
  view.offsets = view.all_offsets = nullptr;
  view.lines = nullptr;
}
