// The in-memory console: the grid and the label row, with a scripted key queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/grid_console.h"

namespace platform {

// Thrown by read_key when the script has no key left, so a scenario that waits
// for more keys than it gave ends instead of hanging.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("the key script ran out") {}
};

// Runs a screen (any callable returning its result) until it returns, or
// until the scripted keys run out: then kKeysRanOut.
constexpr int kKeysRanOut = -1000;
template <typename Screen>
int run_until_keys_run_out(Screen&& screen) {
  try {
    return static_cast<int>(screen());
  } catch (const KeysExhausted&) {
    return kKeysRanOut;
  }
}
// The same for a screen that says how it ended: nothing when the keys ran out.
template <typename Screen>
auto end_unless_keys_run_out(Screen&& screen) -> std::optional<decltype(screen())> {
  try {
    return screen();
  } catch (const KeysExhausted&) {
    return std::nullopt;
  }
}

class MemoryConsole : public Console {
 public:
  explicit MemoryConsole(int text_rows = 23);

  // Queues a key word; with shift the key is read with SHIFT held. A key with
  // after_polls > 0 shows up only after key_ready has been asked that often.
  void push_key(uint16_t key, bool shift = false, int after_polls = 0);
  // Queues a change of the terminal's size to columns × rows (the label row
  // counted), as a user resizing the window between two keys. When the
  // screens get to it, the grid takes the new rows and keys::resize is read;
  // a size too small for any screen is read as nothing, and only Q passes
  // until a size that fits comes.
  void push_resize(int columns, int rows, int after_polls = 0);
  // Queues UTF-8 text as typed keys, one per character, each carrying its
  // character as a terminal delivers it.
  void push_text(const std::string& utf8);
  // The clock moves on by this many milliseconds at every key_ready.
  void set_ms_per_poll(int ms) { ms_per_poll_ = ms; }
  int alerts() const { return alerts_; }
  // The bottom row: the prompt's bytes while it is open, else empty.
  std::string prompt_line() const;
  bool prompt_open() const { return screen_.prompt_open; }
  // The prompt lines that stood open when the keyboard was looked at
  // (key_ready), in order, each one once until it changed: what a long
  // search showed while it ran.
  const std::vector<std::string>& prompts_at_polls() const { return prompts_at_polls_; }
  int prompt_cursor() const { return screen_.prompt_cursor; }
  size_t keys_left() const { return keys_.size(); }
  int polls() const { return polls_; }
  // Once asked for, the text rows at each show(), in order, each screen as
  // its rows (trimmed) joined by line feeds. Off by default: keeping them
  // allocates.
  void keep_shown_screens() { keep_shown_ = true; }
  const std::vector<std::string>& shown_screens() const { return shown_screens_; }
  // Called at every show() and at every read_key() before a key is taken:
  // the moments a test samples what the program has done so far.
  void on_show(std::function<void()> f) { on_show_ = std::move(f); }
  void on_read_key(std::function<void()> f) { on_read_key_ = std::move(f); }
  int scrolls() const { return scrolls_; }
  int inserted_lines() const { return inserted_; }

  // Row r (1-based) as its 80 Shift_JIS bytes; trailing blanks dropped when trim.
  std::string row_bytes(int row, bool trim = true) const;
  const Cell& cell(int column, int row) const { return screen_.cells[row - 1][column - 1]; }
  // The label text of f·n as installed (up to its zero byte).
  std::string fkey_label(int n) const;
  bool cursor_visible() const { return screen_.cursor_visible; }

  // What was written to the error stream, and the hand-overs to other programs.
  const std::string& reported() const { return reported_; }
  int hand_overs() const { return hand_overs_; }
  bool handed_over() const { return handed_over_; }

  void report(const char* text, size_t n) override { reported_.append(text, n); }
  void hand_over() override {
    ++hand_overs_;
    handed_over_ = true;
  }
  void take_back() override { handed_over_ = false; }
  uint16_t read_key() override;
  uint16_t key_ready() override;
  int shift_state() override { return shift_; }
  void flush_keys() override;
  void alert() override { ++alerts_; }
  void show() override;
  long long now_ms() override { return clock_ms_; }

 protected:
  void before_scroll() override { ++scrolls_; }
  void before_insert_line(int) override { ++inserted_; }

 private:
  struct ScriptedKey {
    uint16_t key;
    bool shift;
    int after_polls;
    int columns = 0;  // a size change when non-zero
    int rows = 0;
    uint32_t ch = 0;
  };
  // Takes size changes and keys that do not pass from the head of the script;
  // false when nothing is left.
  bool settle_head();
  std::deque<ScriptedKey> keys_;
  std::string reported_;
  int hand_overs_ = 0;
  bool handed_over_ = false;
  int shift_ = 0;
  int polls_ = 0;
  int scrolls_ = 0;
  int inserted_ = 0;
  int alerts_ = 0;
  int ms_per_poll_ = 0;
  std::vector<std::string> prompts_at_polls_;
  std::vector<std::string> shown_screens_;
  bool keep_shown_ = false;
  std::function<void()> on_show_;
  std::function<void()> on_read_key_;
  long long clock_ms_ = 0;
};

}  // namespace platform
