#include "frame/log_view.h"

#include "frame/console.h"

bool follow_page_height(LogView& view) {
  int height = console_rows() - 2;
  if (height > kPageSlots - 1) height = kPageSlots - 1;
  if (height < 1) height = 1;
  if (height == view.lines_per_page) return false;
  const int index = cursor_index(view);
  view.lines_per_page = static_cast<int16_t>(height);
  set_cursor_index(view, index);
  return true;
}

bool allocate_index_arrays(LogView& view) {
  // All are requested before any failure is looked at.
  const bool got[] = {
      view.page_numbers.allocate(kPageSlots), view.page_kinds.allocate(kPageSlots),
      view.history.allocate(kHistoryMax + 1), view.offsets.allocate(kMaxEntries),
      view.numbers.allocate(kMaxEntries),     view.all_offsets.allocate(kMaxEntries),
      view.all_numbers.allocate(kMaxEntries), view.thread_depths.allocate(kMaxEntries),
  };
  for (bool ok : got) {
    if (!ok) return false;
  }
  return true;
}

bool allocate_line_buffers(LogView& view) { return view.lines.allocate(kLineSlots); }

void release_buffers(LogView& view) {
  view.page_numbers.release();
  view.page_kinds.release();
  view.history.release();
  view.offsets.release();
  view.numbers.release();
  view.all_offsets.release();
  view.all_numbers.release();
  view.thread_depths.release();
  view.lines.release();
}
