// The label row of a screen, from its command table: f·1 … f·4 change with the
// screen; the keys every screen shares (f·5 … f·10) are in the program's own
// table, installed once.
#include <cstring>

#include "frame/commands.h"
#include "frame/console.h"

namespace {

constexpr int kScreenKeys = 4;  // f·1 … f·4
constexpr char kBlankLabel[] = "     ";

}  // namespace

void set_fkey_labels(const CommandSheet& sheet) {
  for (int n = 1; n <= kScreenKeys; ++n) {
    const char* label = label_of(sheet, n);
    set_fkey(n, label != nullptr ? label : kBlankLabel);
  }
}

void make_own_fkeys(const CommandSheet& sheet, uint8_t* table) {
  std::memset(table, 0, kFkeyTableBytes);
  for (int n = kScreenKeys + 1; n <= 10; ++n) {
    const char* label = label_of(sheet, n);
    if (label != nullptr) std::memcpy(table + (n - 1) * kFkeyEntryBytes, label, std::strlen(label));
  }
}
