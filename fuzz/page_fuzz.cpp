// build_page on arbitrary log bytes with arbitrary offsets: the index a cache
// or a scan gave before another process cut or rewrote the log, so an offset
// may point anywhere in the file, or past its end. Then the list is drawn,
// narrowed to the author under a cursor and built again.
//
// Input: byte 0 lines per page (1 … 40), byte 1 the page, byte 2 the cursor
// row, byte 3 the settings of the list, byte 4 the entry count (1 … 64), then
// two bytes per offset, then the log.
//
// After each build: an end mark within the slots, and every slot before it
// with its fields inside their limits, without a line feed, and a kind of
// 0, 1 or 2; a narrowed list is a part of the list it came from, in order.
#include <cstdio>
#include <cstring>

#include "frame/console.h"
#include "fuzz_support.h"
#include "list/author_filter.h"
#include "list/list_screen.h"
#include "list/page_builder.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "page_fuzz: %s\n", what);
  __builtin_trap();
}

constexpr size_t kHead = 5;

bool field_fits(const char* field, size_t capacity, size_t limit) {
  size_t n = strnlen(field, capacity);
  return n <= limit && std::memchr(field, '\n', n) == nullptr;
}

void check_page(const LogView& view) {
  // The list stops at the first -1 (a message numbered -1 ends it early).
  int end = -1;
  for (int s = 0; s < kPageSlots && end < 0; ++s) {
    if (view.page_numbers[s] == -1) end = s;
  }
  // The page holds at most one page of entries, and never one past the list.
  const int per_page = view.lines_per_page;
  const int first = view.cur_page * per_page;
  int limit = per_page < kPageSlots - 1 ? per_page : kPageSlots - 1;
  if (first <= view.last_index && view.last_index - first + 1 < limit) limit = view.last_index - first + 1;
  if (first > view.last_index || first < 0) limit = 0;
  if (end < 0 || end > limit) fail("no end mark within the page");
  for (int s = 0; s < end; ++s) {
    if (!field_fits(view.page_ids[s], sizeof view.page_ids[s], 19) ||
        !field_fits(view.page_names[s], sizeof view.page_names[s], 19) ||
        !field_fits(view.page_dates[s], sizeof view.page_dates[s], 8) ||
        !field_fits(view.page_titles[s], sizeof view.page_titles[s], 53))
      fail("a field past its limit or with a line feed");
    if (view.page_kinds[s] < 0 || view.page_kinds[s] > 2) fail("an entry kind out of range");
  }
}

void check_screen(FuzzWorld& world) {
  const platform::Screen& screen = world.console.screen();
  if (screen.row < 0 || screen.row >= screen.rows || screen.col < 0 || screen.col >= platform::kColumns)
    fail("console position outside the grid");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  if (size < kHead) return 0;
  const int count = 1 + data[4] % 64;
  if (size < kHead + 2 * static_cast<size_t>(count)) return 0;
  const uint8_t* log = data + kHead + 2 * count;
  const size_t log_size = size - kHead - 2 * static_cast<size_t>(count);

  view.settings = Settings{};
  view.settings.chapter = data[3] & 1;
  view.settings.author = (data[3] >> 1) & 1;
  view.lines_per_page = static_cast<int16_t>(1 + data[0] % 40);
  for (int i = 0; i < count; ++i) {
    // Offsets within the log and a little past its end.
    unsigned raw = data[kHead + 2 * i] | (data[kHead + 2 * i + 1] << 8);
    int32_t offset = static_cast<int32_t>(raw % (log_size + 16));
    view.offsets[i] = view.all_offsets[i] = offset;
    view.numbers[i] = view.all_numbers[i] = static_cast<int16_t>(i);
  }
  view.last_index = view.all_last_index = static_cast<int16_t>(count - 1);
  set_filtered(view, 0);
  view.cur_page = static_cast<int16_t>(data[1] % 8);
  view.cur_row = static_cast<int16_t>(data[2] % view.lines_per_page);

  std::string path = fuzz_file(log, log_size);
  if (!text_open(view.log, path.c_str())) fail("the log cannot be opened");

  build_page(view);
  check_page(view);
  view.page_count = draw_list(view);
  check_screen(world);

  if (view.page_count > 0 && view.cur_row < view.page_count) {
    const int16_t before_last = view.last_index;
    const int16_t number = view.page_numbers[view.cur_row];
    filter_by_author(view);
    if (view.last_index > before_last || view.last_index < -1) fail("the filter grew the list");
    // What is kept comes from the full list, in its order.
    int k = 0;
    for (int i = 0; i <= view.last_index; ++i) {
      while (k <= view.all_last_index && view.all_numbers[k] != view.numbers[i]) ++k;
      if (k > view.all_last_index || view.all_offsets[k] != view.offsets[i]) fail("the filter kept an entry not in the list");
      ++k;
    }
    place_cursor_on_number(view, number);
    build_page(view);
    check_page(view);
    view.page_count = draw_list(view);
    check_screen(world);
    show_all(view);
    if (view.last_index != view.all_last_index) fail("show_all did not restore the list");
  }
  text_close(view.log);
  view.lines_per_page = static_cast<int16_t>(world.console.rows() - 2);
  return 0;
}
