// Arbitrary log bytes through a whole view cycle: opening and scanning, the
// list with its page turns, toggles and filter, and the reader with its
// jumps, history and scrolling, driven by keys taken from the input. The keys
// that start other programs are left out.
#include <cstring>

#include "frame/console.h"
#include "fuzz_support.h"
#include "list/list_screen.h"
#include "settings/settings.h"

namespace {

const uint16_t kKeys[] = {
    0x3A00, 0x3D00, 0x3B00, 0x3C00,  // UP DOWN LEFT RIGHT
    0x3600, 0x3700, 0x3420, 0x1C0D,  // ROLL UP, ROLL DOWN, SPACE, RETURN
    0x6200, 0x6300, 0x6400, 0x6500,  // f·1 … f·4
    0x001B, 0x2F6D, 0x2E6E, 0x2D62,  // ESC, M, N, B
    0x2B63, 0x1D61, 0x1769, 0x0000,  // C, A, I, an unknown key
};
constexpr size_t kKeyBytes = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  size_t nkeys = size < kKeyBytes ? size : kKeyBytes;
  settings = Settings{};
  settings.page = nkeys > 0 && (data[0] & 0x80) != 0;
  settings.cursor = nkeys > 0 && (data[0] & 0x40) != 0;
  for (size_t k = 0; k < nkeys; ++k) {
    bool shift = (data[k] & 0x20) != 0;
    world.console.push_key(kKeys[data[k] % (sizeof kKeys / sizeof kKeys[0])], shift);
  }
  world.console.push_key(0x1071);  // Q
  std::string path = fuzz_file(data + nkeys, size - nkeys);
  std::snprintf(view.file_spec, sizeof view.file_spec, "%s", path.c_str());
  view.reopen = 0;
  try {
    for (int cycle = 0; cycle < 3 && browse_log(view) < 0; ++cycle) {
    }
  } catch (const platform::KeysExhausted&) {
  }
  world.console.flush_keys();
  while (world.console.keys_left() > 0) {
    try {
      world.console.read_key();
    } catch (const platform::KeysExhausted&) {
      break;
    }
  }
  text_close(view.log);
  return 0;
}
