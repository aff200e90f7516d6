// Arbitrary log bytes through whole view cycles: opening and scanning, the
// list with its page turns, toggles and filter, and the reader with its
// jumps, history and scrolling, driven by keys taken from the input. The keys
// that start other programs are left out.
//
// Input: byte 0 flags (0x80 page, 0x40 cursor, 0x20 chapter, 0x10 author,
// 0x08 save: a scan writes the cache and the cycles open the log from it,
// 0x04 ESC during the scan after 1 + 4 * (flags & 3) lines), byte 1 the
// number of key bytes (mod 41; byte 1 / 41 chooses the console's height),
// the key bytes (low five bits the key, 0x20 SHIFT held), then the log. The
// log is a memfd, the caches are written in memory, and no key waits on
// anything: an input costs only the cycles it drives.
//
// The keys arrive "late" for the scan's polling: open_log's flush at the end of
// the scan finds no key typed ahead, and the scripted keys reach the list.
//
// With save, the index the cycles open from the cache must be the scan's, and
// the cache must be used whenever every entry starts a line.
#include <cstdio>
#include <cstring>

#include "app/view_cycle.h"
#include "frame/console.h"
#include "fuzz_support.h"
#include "list/list_screen.h"
#include "log/index_cache.h"
#include "log/scan_log.h"

namespace {

void run_cycles(LogView& view) {
  platform::run_until_keys_run_out([&] {
    for (int cycle = 0; cycle < 3; ++cycle) {
      if (browse_log(view) != CycleEnd::next_cycle) break;
    }
    return 0;
  });
  text_close(view.log);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "log_fuzz: %s\n", what);
  __builtin_trap();
}

// The scan's index, kept to be compared with the one the cycles open from the
// cache; whether every entry starts a line (then the cache must be used).
struct Scanned {
  int n = 0;
  bool line_starts = true;
  int polls = 0;
  int32_t offsets[kMaxEntries];
  int16_t numbers[kMaxEntries];
};
Scanned scanned;
const LogView* checked_view = nullptr;
const ViewConsole* checked_console = nullptr;

// Scans the log and writes its cache.
void scan_and_write_cache(LogView& view, const uint8_t* log) {
  scanned.n = 0;
  if (!text_open(view.log, view.log_path)) fail("the log cannot be opened again");
  view.log_stamp = text_stamp(view.log);
  int n = scan_log(view);
  if (n > 0) {
    scanned.n = n;
    scanned.line_starts = true;
    std::memcpy(scanned.offsets, view.all_offsets, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(scanned.numbers, view.all_numbers, sizeof(int16_t) * static_cast<size_t>(n));
    for (int i = 0; i < n && scanned.line_starts; ++i) {
      if (scanned.offsets[i] > 0 && log[scanned.offsets[i] - 1] != '\n') scanned.line_starts = false;
    }
    view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
    write_index_file(view);
  }
  text_close(view.log);
  // Every slot back to -1 (all bytes 0xFF), in bulk: a loop here would be
  // traced by the fuzzer at each of its 2000 steps, on every input.
  std::memset(view.offsets, 0xFF, sizeof(int32_t) * kMaxEntries);
  std::memset(view.all_offsets, 0xFF, sizeof(int32_t) * kMaxEntries);
  std::memset(view.numbers, 0xFF, sizeof(int16_t) * kMaxEntries);
  std::memset(view.all_numbers, 0xFF, sizeof(int16_t) * kMaxEntries);
}

// When the list asks for its first key, the log has been opened: from the
// cache (no scan ran) whenever every entry starts a line, and with the scan's
// index either way.
void check_opened_index(int reads) {
  if (reads != 0 || scanned.n == 0) return;
  const LogView& view = *checked_view;
  if (scanned.line_starts && checked_console->polls() != scanned.polls) fail("cache written after a scan not used");
  if (view.all_last_index != scanned.n - 1 || view.last_index != scanned.n - 1) fail("opened: another entry count");
  const size_t n = static_cast<size_t>(scanned.n);
  if (std::memcmp(view.all_offsets, scanned.offsets, sizeof(int32_t) * n) != 0 ||
      std::memcmp(view.offsets, scanned.offsets, sizeof(int32_t) * n) != 0 ||
      std::memcmp(view.all_numbers, scanned.numbers, sizeof(int16_t) * n) != 0 ||
      std::memcmp(view.numbers, scanned.numbers, sizeof(int16_t) * n) != 0)
    fail("opened: another index");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LogView& view = *fuzz_world().view;
  if (size < 2) return 0;
  InWorkDir in_work_dir;
  const uint8_t flags = data[0];
  size_t nkeys = data[1] % (kMaxViewKeys + 1);
  ViewConsole& console = console_of_height(view, data[1] / (kMaxViewKeys + 1));
  if (nkeys > size - 2) nkeys = size - 2;
  const uint8_t* keys = data + 2;
  const uint8_t* log = keys + nkeys;
  const size_t log_size = size - 2 - nkeys;

  // Each input is a run of its own: nothing of the one before it is left in
  // the record but what a fresh start leaves there.
  start_view_input(view, flags, log, log_size);
  view.settings.save = (flags & 0x08) != 0;
  // No cache of an earlier input is left to be read.
  char cache[kPathBytes];
  index_file_name(view.log_path, cache, sizeof cache);
  std::remove(cache);

  // With save: first a scan that writes the cache, so that the cycles open
  // the log from it (or, when it is refused, scan and write it again).
  if (view.settings.save == 1) {
    scan_and_write_cache(view, log);
    scanned.polls = console.polls();
    checked_view = &view;
    checked_console = &console;
    console.before_read = check_opened_index;
  } else if ((flags & 0x04) != 0) {
    console.push_key(keys::esc, false, 1 + 4 * (flags & 3));
  }
  push_view_keys(console, keys, nkeys);
  run_cycles(view);
  console.before_read = nullptr;
  drain_keys(console);
  check_view(view, console, "log_fuzz");
  std::remove(cache);
  return 0;
}
