// Arbitrary index cache bytes beside a small log of known messages. The log's
// path and stamp are fixed, so a cache whose first two lines fit goes on to
// the count, the records and the check of every offset against the log.
//
// After each input: result 1 leaves the index exactly as it was; result 0
// gives at most 2000 entries, both lists alike, and only offsets of header
// lines of the log, rising, each with the number its header line carries.
// Read for a first screen with the rest checked after, the verdict and the
// index are the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "log/index_cache.h"
#include "log/log_format.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cache_fuzz: %s\n", what);
  __builtin_trap();
}

constexpr char kLogName[] = "fuzzlog.log";
constexpr char kCacheName[] = "fuzzlog.IDX";

// Pieces of the log; the scan finds a header line at the start of each
// "=== " piece, and one more inside the long line, 81 bytes after its start,
// which is no line start and must never pass as an entry.
const char* const kLogLines[] = {
    "=== <0001> 91/05/12 23:45, PCS01234 (\x8e\x52\x93\x63\x91\xbe\x98\x59)\r\n",
    "\x95\x57\x91\xe8: first\r\n",
    "body\r\n",
    "=== <0002> 91/05/13 10:00, PCS00002 (Two)\r\n",
    " -> <0001> 91/05/12 23:45, PCS01234\r\n",
    "\x95\x57\x91\xe8: second\r\n",
    ("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "=== <0077> inside a long line\r\n"),
    "- \x81\x79\x82\xc2\x82\xc3\x82\xad\x81\x7a\r\n",
    "=== <-005> 91/05/14 08:00, PCS00003 (Three)\r\n",
    "\x81\xa6\x92\x98\x8e\xd2\x82\xaa\x8f\xc1\x8b\x8e\x82\xb5\x82\xdc\x82\xb5\x82\xbd\r\n",
    "=== <12345> 91/05/15 09:30, PCS00004 (Four)\r\n",
    "--------\r\n",
    "last line\r\n",
};

const std::string& log_bytes() {
  static const std::string bytes = [] {
    std::string b;
    for (const char* line : kLogLines) b += line;
    return b;
  }();
  return bytes;
}

// Index entries of the log as the scan sees them at line starts.
bool is_entry_offset(int32_t offset, int16_t number) {
  const std::string& b = log_bytes();
  if (offset < 0 || static_cast<size_t>(offset) >= b.size()) return false;
  if (offset > 0 && b[static_cast<size_t>(offset) - 1] != '\n') return false;
  // Line at offset, without CR, at most 81 bytes: as the reader checks it.
  char piece[82];
  size_t n = 0;
  for (size_t i = static_cast<size_t>(offset); i < b.size() && n < 81; ++i) {
    if (b[i] == '\r') continue;
    piece[n++] = b[i];
    if (b[i] == '\n') break;
  }
  piece[n] = 0;
  return is_header_line(piece) && number_at_sixth_byte(piece) == number;
}

constexpr int32_t kOffsetFill = 0x5A5A5A5A;
constexpr int16_t kNumberFill = 0x5A5A;
constexpr int16_t kLastFill = -7;

void fill_index(LogView& view) {
  for (int i = 0; i < kMaxEntries; ++i) {
    view.offsets[i] = view.all_offsets[i] = kOffsetFill;
    view.numbers[i] = view.all_numbers[i] = kNumberFill;
  }
  view.last_index = view.all_last_index = kLastFill;
}

bool index_untouched(const LogView& view) {
  if (view.last_index != kLastFill || view.all_last_index != kLastFill) return false;
  for (int i = 0; i < kMaxEntries; ++i) {
    if (view.offsets[i] != kOffsetFill || view.all_offsets[i] != kOffsetFill || view.numbers[i] != kNumberFill ||
        view.all_numbers[i] != kNumberFill)
      return false;
  }
  return true;
}

void write_file(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  static bool log_written = false;
  if (!log_written) {
    const std::string& b = log_bytes();
    write_file(kLogName, reinterpret_cast<const uint8_t*>(b.data()), b.size());
    log_written = true;
  }
  write_file(kCacheName, data, size);

  std::snprintf(view.log_path, sizeof view.log_path, "%s", kLogName);
  if (!text_open(view.log, view.log_path)) std::abort();
  // 1991-05-12 23:45: the stamp the seeds were written for.
  view.log_stamp.date = static_cast<uint16_t>((11 << 9) | (5 << 5) | 12);
  view.log_stamp.time = static_cast<uint16_t>((23 << 11) | (45 << 5));
  fill_index(view);

  int16_t rc = read_index_file(view);
  if (rc == 1) {
    if (!index_untouched(view)) fail("result 1 but the index changed");
  } else if (rc == 0) {
    if (view.last_index < 0 || view.last_index >= kMaxEntries || view.all_last_index != view.last_index)
      fail("last_index out of range");
    int32_t previous = -1;
    for (int i = 0; i <= view.last_index; ++i) {
      if (view.offsets[i] != view.all_offsets[i] || view.numbers[i] != view.all_numbers[i]) fail("the two lists differ");
      if (view.offsets[i] <= previous) fail("offsets not rising");
      if (!is_entry_offset(view.offsets[i], view.numbers[i])) fail("an entry that is not a header line of the log");
      previous = view.offsets[i];
    }
    // Nothing past the last entry was touched.
    for (int i = view.last_index + 1; i < kMaxEntries; ++i) {
      if (view.offsets[i] != kOffsetFill || view.numbers[i] != kNumberFill) fail("an entry past last_index written");
    }
    // The log is left at its start for whoever reads it next.
    if (text_tell(view.log) != 0) fail("the log not left at its start");
  } else {
    fail("a result other than 0 and 1");
  }

  // Read for a first screen of 1 to 4 entries a page, on the list's first
  // page or its last, then the rest checked: the same verdict and the same
  // index as the whole check at once.
  const int last = view.last_index;
  fill_index(view);
  const int page = 1 + static_cast<int>(size % 4);
  view.settings.page = static_cast<int16_t>((size / 4) % 2);
  int16_t screen_rc = read_index_file_for_screen(view, page);
  if (screen_rc == 1 && !index_untouched(view)) fail("read for a screen: result 1 but the index changed");
  if (screen_rc != 0 && screen_rc != 1) fail("read for a screen: a result other than 0 and 1");
  if (screen_rc == 0) {
    // Everything but the page shown is left, or nothing when it shows all.
    const int count = view.last_index + 1;
    const int shown_first = view.settings.page == 1 ? (count - 1) / page * page : 0;
    const int left_first = shown_first == 0 ? page : 0;
    const int left_end = shown_first == 0 ? count : shown_first;
    const bool nothing_left = view.unchecked_first == view.unchecked_end;
    if (left_first < left_end ? (view.unchecked_first != left_first || view.unchecked_end != left_end) : !nothing_left)
      fail("entries left other than those off the page shown");
    if (!check_index_rest(view)) screen_rc = 1;
    if (index_left_to_check(view)) fail("entries or the tail still left after the rest was checked");
    if (text_tell(view.log) != 0) fail("the log not left at its start by the rest's check");
  }
  if (screen_rc != rc) fail("read for a screen and the whole check disagree");
  if (rc == 0) {
    if (view.last_index != last) fail("read for a screen: another count");
    for (int i = 0; i <= last; ++i) {
      if (!is_entry_offset(view.offsets[i], view.numbers[i])) fail("read for a screen: an entry of another index");
    }
  }
  text_close(view.log);
  return 0;
}
