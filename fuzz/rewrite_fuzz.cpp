// A log rewritten under the program: the index is built on one log (A), then
// the file is given other bytes (B) while the list, the reader and the author
// filter go on with that index, driven by keys taken from the input. Every
// offset of the index may now point anywhere in B, or past its end; the
// stream may still hold bytes of A that it read before.
//
// Input: byte 0 flags (0x80 page, 0x40 cursor, 0x20 chapter, 0x10 author;
// the low four bits: the number of keys read before the rewrite), byte 1 the
// number of key bytes (mod 41; byte 1 / 41 chooses the console's height),
// bytes 2 and 3 the length of A (little-endian, at most what is left), the
// key bytes as for log_fuzz, then A, then B.
//
// After the cycle: the record's counts and history in their ranges and the
// console's position in its grid, as for log_fuzz.
#include <cstdio>

#include "app/view_cycle.h"
#include "frame/console.h"
#include "fuzz_support.h"
#include "list/list_screen.h"

namespace {

const uint8_t* new_log = nullptr;
size_t new_log_size = 0;
int rewrite_before = 0;

void rewrite_when_due(int reads) {
  if (reads == rewrite_before) rewrite_fuzz_file(new_log, new_log_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LogView& view = *fuzz_world().view;
  if (size < 4) return 0;
  InWorkDir in_work_dir;
  const uint8_t flags = data[0];
  size_t nkeys = data[1] % (kMaxViewKeys + 1);
  ViewConsole& console = console_of_height(view, data[1] / (kMaxViewKeys + 1));
  size_t rest = size - 4;
  if (nkeys > rest) nkeys = rest;
  rest -= nkeys;
  size_t a_size = static_cast<size_t>(data[2] | data[3] << 8);
  if (a_size > rest) a_size = rest;
  const uint8_t* keys = data + 4;
  const uint8_t* log_a = keys + nkeys;
  new_log = log_a + a_size;
  new_log_size = rest - a_size;
  rewrite_before = flags & 0x0F;

  start_view_input(view, flags, log_a, a_size);

  push_view_keys(console, keys, nkeys);
  console.before_read = rewrite_when_due;
  // One cycle: the next would index B anew.
  platform::run_until_keys_run_out([&] { return browse_log(view); });
  console.before_read = nullptr;
  text_close(view.log);
  drain_keys(console);
  check_view(view, console, "rewrite_fuzz");
  return 0;
}
