// Arbitrary log bytes through whole view cycles: opening and scanning, the
// list with its page turns, toggles and filter, and the reader with its
// jumps, history and scrolling, driven by keys taken from the input. The keys
// that start other programs are left out.
//
// Input: byte 0 flags (0x80 page, 0x40 cursor, 0x20 chapter, 0x10 author,
// 0x08 save the cache and open the log a second time from it, 0x04 ESC during
// the scan after 1 + 4 * (flags & 3) lines), byte 1 the number of key bytes
// (mod 97), the key bytes (low five bits the key, 0x20 SHIFT held), then the
// log.
//
// The keys arrive "late" for the scan's polling: open_log's flush at the end of
// the scan finds no key typed ahead, and the scripted keys reach the list.
//
// After the cycles, the log goes through a scan, a cache write and a cache
// read outside the screens: the read must give back the scan's index whenever
// every entry starts a line, and nothing else ever.
#include <cstdio>
#include <cstring>

#include "frame/console.h"
#include "fuzz_support.h"
#include "list/list_screen.h"
#include "log/index_cache.h"
#include "log/open_log.h"
#include "settings/settings.h"

namespace {

const KeyWord kKeys[32] = {
    keys::up, keys::down, keys::left, keys::right,
    keys::roll_up, keys::roll_down, keys::space, keys::enter,
    keys::fkey(1), keys::fkey(2), keys::fkey(3), keys::fkey(4),
    keys::esc, keys::letter('m'), keys::letter('n'), keys::letter('b'),
    keys::letter('c'), keys::letter('a'), keys::letter('i'), key_word(scan::esc),  // ESC by its scan code alone
    keys::down, keys::down, keys::space, keys::space,  // DOWN and SPACE again: the common
    keys::enter, keys::enter, keys::up, keys::roll_up,  // walks get more of the byte values
    keys::fkey(1), keys::fkey(2), keys::letter('q'), keys::unknown,
};
constexpr size_t kMaxKeys = 96;
constexpr int kLate = 1 << 30;  // polls before a scripted key shows up

void push_keys(platform::MemoryConsole& console, const uint8_t* keys, size_t n, uint8_t flags) {
  if ((flags & 0x04) != 0) console.push_key(keys::esc, false, 1 + 4 * (flags & 3));
  for (size_t k = 0; k < n; ++k) console.push_key(kKeys[keys[k] & 31], (keys[k] & 0x20) != 0, kLate);
}

void drain_keys(platform::MemoryConsole& console) {
  while (console.keys_left() > 0) console.read_key();
}

void run_cycles(LogView& view) {
  platform::run_until_keys_run_out([&] {
    for (int cycle = 0; cycle < 3; ++cycle) {
      if (browse_log(view) >= 0) break;
    }
    return 0;
  });
  text_close(view.log);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "log_fuzz: %s\n", what);
  __builtin_trap();
}

void check_view(FuzzWorld& world) {
  const LogView& view = *world.view;
  if (view.all_last_index < -1 || view.all_last_index >= kMaxEntries) fail("all_last_index out of range");
  if (view.last_index < -1 || view.last_index > view.all_last_index) fail("last_index out of range");
  if (view.history_depth < 0 || view.history_depth > kHistoryMax) fail("history_depth out of range");
  for (int d = 1; d <= view.history_depth; ++d) {
    if (view.history[d] < 0 || view.history[d] > view.all_last_index) fail("history entry out of range");
  }
  const platform::Screen& screen = world.console.screen();
  if (screen.row < 0 || screen.row >= screen.rows || screen.col < 0 || screen.col >= platform::kColumns)
    fail("console position outside the grid");
}

// Scan, write the cache, read it back.
void check_cache_round_trip(LogView& view, const uint8_t* log) {
  if (!text_open(view.log, view.log_path)) fail("the log cannot be opened again");
  view.log_stamp = text_stamp(view.log);
  int n = scan_log(view);
  if (n > 0) {
    static int32_t offsets[kMaxEntries];
    static int16_t numbers[kMaxEntries];
    bool line_starts = true;
    for (int i = 0; i < n; ++i) {
      offsets[i] = view.all_offsets[i];
      numbers[i] = view.all_numbers[i];
      if (offsets[i] > 0 && log[offsets[i] - 1] != '\n') line_starts = false;
    }
    view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
    write_index_file(view);
    for (int i = 0; i < kMaxEntries; ++i) {
      view.offsets[i] = view.all_offsets[i] = -1;
      view.numbers[i] = view.all_numbers[i] = -1;
    }
    view.last_index = view.all_last_index = -7;
    int16_t rc = read_index_file(view);
    if (rc == 0) {
      if (view.all_last_index != n - 1 || view.last_index != n - 1) fail("cache read: another entry count");
      for (int i = 0; i < n; ++i) {
        if (view.all_offsets[i] != offsets[i] || view.all_numbers[i] != numbers[i] || view.offsets[i] != offsets[i] ||
            view.numbers[i] != numbers[i])
          fail("cache read: another index");
      }
    } else if (rc != 1 || line_starts || view.last_index != -7) {
      fail("cache written after a scan not read back");
    }
  }
  text_close(view.log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  size_t nkeys = data[1] % (kMaxKeys + 1);
  if (nkeys > size - 2) nkeys = size - 2;
  const uint8_t* keys = data + 2;
  const uint8_t* log = keys + nkeys;
  const size_t log_size = size - 2 - nkeys;

  // Each input is a run of its own: nothing of the one before it is left in
  // the record but what a fresh start leaves there.
  view.last_index = view.all_last_index = 0;
  view.cur_page = view.cur_row = 0;
  view.history_depth = 0;
  set_filtered(view, 0);

  settings = Settings{};
  settings.page = (flags & 0x80) != 0;
  settings.cursor = (flags & 0x40) != 0;
  settings.chapter = (flags & 0x20) != 0;
  settings.author = (flags & 0x10) != 0;
  settings.save = (flags & 0x08) != 0;

  std::string path = fuzz_file(log, log_size);
  std::snprintf(view.file_spec, sizeof view.file_spec, "%s", path.c_str());
  std::snprintf(view.log_path, sizeof view.log_path, "%s", path.c_str());
  // No cache of an earlier input is left to be read.
  char cache[kPathBytes];
  index_file_name(view.log_path, cache, sizeof cache);
  std::remove(cache);
  view.reopen = 0;

  push_keys(world.console, keys, nkeys, flags);
  run_cycles(view);
  drain_keys(world.console);
  check_view(world);

  if (settings.save == 1) {
    // The same log again, from the cache the first cycle wrote.
    view.reopen = 1;
    settings.save = 0;
    std::snprintf(view.file_spec, sizeof view.file_spec, "%s", path.c_str());
    std::snprintf(view.log_path, sizeof view.log_path, "%s", path.c_str());
    push_keys(world.console, keys, nkeys, 0);
    run_cycles(view);
    drain_keys(world.console);
    check_view(world);
    std::snprintf(view.log_path, sizeof view.log_path, "%s", path.c_str());
    check_cache_round_trip(view, log);
  }
  std::remove(cache);
  return 0;
}
