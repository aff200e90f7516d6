// The function-key labels of the screens, from their command tables: f·1 …
// f·4 change with the screen; the keys both screens share (f·5 … f·10) are in
// the program's own table, installed once.
#include <cstring>

#include "frame/commands.h"
#include "frame/console.h"
#include "list/list_screen.h"
#include "reader/reader.h"

int16_t label_mode = 0;

namespace {

constexpr int kScreenKeys = 4;  // f·1 … f·4
constexpr char kBlankLabel[] = "     ";

struct OwnTable {
  uint8_t bytes[kFkeyTableBytes] = {};
  OwnTable() {
    const CommandSheet list = list_commands();
    for (int n = kScreenKeys + 1; n <= 10; ++n) {
      const char* label = label_of(list, n);
      if (label != nullptr) std::memcpy(bytes + (n - 1) * kFkeyEntryBytes, label, std::strlen(label));
    }
  }
};
const OwnTable own_table;

}  // namespace

const uint8_t* own_fkeys = own_table.bytes;

void set_fkey_labels(int mode) {
  if (mode == -1) mode = label_mode;
  if (mode == 0 || mode == 1) {
    const CommandSheet sheet = mode == 0 ? list_commands() : reader_commands();
    for (int n = 1; n <= kScreenKeys; ++n) {
      const char* label = label_of(sheet, n);
      set_fkey(n, label != nullptr ? label : kBlankLabel);
    }
  }
  label_mode = static_cast<int16_t>(mode);
}
