#include "support/memory_console.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/charset.h"

namespace platform {

MemoryConsole::MemoryConsole(int text_rows) {
  if (text_rows > kMaxTextRows) text_rows = kMaxTextRows;
  if (text_rows < 1) text_rows = 1;
  screen_.rows = text_rows;
}

void MemoryConsole::push_key(uint16_t key, bool shift, int after_polls) {
  keys_.push_back({key, shift, after_polls});
}

void MemoryConsole::push_text(const std::string& utf8) {
  std::vector<uint32_t> cps(utf8.size() + 1);
  size_t n = utf8_decode(utf8.data(), utf8.size(), cps.data(), cps.size());
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = cps[i];
    auto key = static_cast<uint16_t>(0xFF00 | (cp < 0x80 ? cp : 0));
    ScriptedKey k{key, false, 0};
    k.ch = cp;
    keys_.push_back(k);
  }
}

std::string MemoryConsole::prompt_line() const {
  if (!screen_.prompt_open) return std::string();
  return std::string(reinterpret_cast<const char*>(screen_.prompt), static_cast<size_t>(screen_.prompt_len));
}

void MemoryConsole::push_resize(int columns, int rows, int after_polls) {
  ScriptedKey k{keys::resize, false, after_polls};
  k.columns = columns;
  k.rows = rows;
  keys_.push_back(k);
}

// A size change at the head that leaves the terminal too small is taken at
// once, as the terminal would show it; so are keys that do not pass meanwhile.
// A size that fits stays at the head as keys::resize, for read_key to apply.
bool MemoryConsole::settle_head() {
  while (!keys_.empty()) {
    ScriptedKey& k = keys_.front();
    if (k.after_polls > 0) return true;  // still to come
    if (k.columns != 0) {
      if (!too_small_for_screens(k.columns, k.rows)) return true;
      too_small_ = true;
      keys_.pop_front();
      continue;
    }
    if (!key_passes(k.key)) {
      keys_.pop_front();
      continue;
    }
    return true;
  }
  return false;
}

uint16_t MemoryConsole::read_key() {
  if (on_read_key_) on_read_key_();
  if (quitting_) return keys::quit;
  for (;;) {
    if (!settle_head()) throw KeysExhausted();
    ScriptedKey k = keys_.front();
    keys_.pop_front();
    if (k.columns != 0) {
      too_small_ = false;
      take_rows(k.rows);
      return keys::resize;
    }
    if (!key_passes(k.key)) continue;  // a key scripted to come later, now dropped
    shift_ = k.shift ? 1 : 0;
    const uint16_t key = as_read(k.key);
    key_char_ = key == keys::quit ? 0 : k.ch;
    return key;
  }
}

uint16_t MemoryConsole::key_ready() {
  if (quitting_) return keys::quit;
  ++polls_;
  clock_ms_ += ms_per_poll_;
  if (screen_.prompt_open) {
    std::string line = prompt_line();
    if (prompts_at_polls_.empty() || prompts_at_polls_.back() != line) prompts_at_polls_.push_back(line);
  }
  if (!settle_head()) return 0;
  ScriptedKey& k = keys_.front();
  if (k.after_polls > 0) {
    --k.after_polls;
    return 0;
  }
  return as_read(k.key);
}

void MemoryConsole::flush_keys() {
  // Keys scripted to arrive later are still to come, and a size change is no
  // key: it stays to be read.
  size_t k = 0;
  while (k < keys_.size() && keys_[k].after_polls == 0) {
    if (keys_[k].columns != 0) {
      ++k;
    } else {
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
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

void MemoryConsole::show() {
  if (on_show_) on_show_();
  if (!keep_shown_) return;
  std::string screen;
  for (int r = 1; r <= screen_.rows; ++r) {
    if (r > 1) screen += '\n';
    screen += row_bytes(r);
  }
  shown_screens_.push_back(screen);
}

std::string MemoryConsole::fkey_label(int n) const {
  const char* entry = reinterpret_cast<const char*>(screen_.fkeys + (n - 1) * kFkeyEntry);
  return std::string(entry, strnlen(entry, kFkeyEntry));
}

}  // namespace platform
