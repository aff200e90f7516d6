#include "support/memory_console.h"

#include <cstring>

namespace platform {

MemoryConsole::MemoryConsole(int text_rows) {
  if (text_rows > kMaxTextRows) text_rows = kMaxTextRows;
  if (text_rows < 1) text_rows = 1;
  screen_.rows = text_rows;
}

void MemoryConsole::push_key(uint16_t key, bool shift, int after_polls) {
  keys_.push_back({key, shift, after_polls});
}

uint16_t MemoryConsole::read_key() {
  if (keys_.empty()) throw KeysExhausted();
  ScriptedKey k = keys_.front();
  keys_.pop_front();
  shift_ = k.shift ? 1 : 0;
  return k.key;
}

uint16_t MemoryConsole::key_ready() {
  ++polls_;
  if (keys_.empty()) return 0;
  ScriptedKey& k = keys_.front();
  if (k.after_polls > 0) {
    --k.after_polls;
    return 0;
  }
  return k.key;
}

void MemoryConsole::flush_keys() {
  // Keys scripted to arrive later are still to come.
  while (!keys_.empty() && keys_.front().after_polls == 0) keys_.pop_front();
}

std::string MemoryConsole::row_bytes(int row, bool trim) const {
  std::string s;
  if (row < 1 || row > screen_.rows) return s;
  for (const Cell& c : screen_.cells[row - 1]) s.push_back(static_cast<char>(c.byte));
  if (trim) {
    size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
  }
  return s;
}

std::string MemoryConsole::fkey_label(int n) const {
  const char* entry = reinterpret_cast<const char*>(screen_.fkeys + (n - 1) * kFkeyEntry);
  return std::string(entry, strnlen(entry, kFkeyEntry));
}

}  // namespace platform
