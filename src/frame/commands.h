// A screen's command table: one row per command, with the keys that run it,
// its condition, its action and a short help text. Dispatch, the function-key
// labels of the screen and its help screen are all made from the table, so a
// key cannot be dispatched without being documented, nor labelled without
// being dispatched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "frame/console.h"

// A key of a command: its scan code, and the character code too where keys
// that share a scan code are told apart by it ('?' and '/'); 0 takes any.
struct CommandKey {
  uint8_t scan = scan::none;
  uint8_t character = 0;
  constexpr CommandKey() = default;
  constexpr CommandKey(uint8_t scan_code, uint8_t ch = 0) : scan(scan_code), character(ch) {}
};

// Whether a command wants SHIFT held; the SHIFT state is read right after the
// key, and only for rows that ask.
enum class Shift : uint8_t { any, up, held };

constexpr int kKeysPerCommand = 3;

// What help and the label row need of a command.
struct CommandInfo {
  CommandKey keys[kKeysPerCommand] = {};
  Shift shift = Shift::any;
  int fkey = 0;                 // the function key labelled with this command, 0 none
  const char* label = nullptr;  // its 5-character label
  const char* help = "";
  // On a row whose next row is its opposite (up and down, first and last):
  // the help of both, which the help screen shows on one line for the two.
  const char* pair_help = nullptr;
};

// A row of a screen's table. An action returns what the screen must do next
// (Result: the screen's own enum, drawn by its loop), or nothing (void).
template <typename State, typename Result = void>
struct Command {
  CommandInfo info;  // first: a table is also read as its CommandInfo rows
  bool (*condition)(const State&) = nullptr;  // null: always
  Result (*action)(State&) = nullptr;
};

// One row: keys, condition, action, help; a labelled row names its function
// key and label, a row for SHIFT says so.
template <typename State, typename Result>
constexpr Command<State, Result> command(std::initializer_list<CommandKey> keys, bool (*condition)(const State&),
                                         Result (*action)(State&), const char* help, Shift shift = Shift::any) {
  Command<State, Result> c;
  int k = 0;
  for (CommandKey key : keys) {
    if (k < kKeysPerCommand) c.info.keys[k++] = key;
  }
  c.info.shift = shift;
  c.info.help = help;
  c.condition = condition;
  c.action = action;
  for (CommandKey key : keys) {
    if (key.scan >= scan::f1 && key.scan <= scan::f10) {
      c.info.fkey = key.scan - scan::f1 + 1;
      break;
    }
  }
  return c;
}

template <typename State, typename Result>
constexpr Command<State, Result> labelled(const char* label, Command<State, Result> c) {
  c.info.label = label;
  return c;
}

// A row and the row after it, its opposite, shown on one help line.
template <typename State, typename Result>
constexpr Command<State, Result> paired(const char* both_help, Command<State, Result> c) {
  c.info.pair_help = both_help;
  return c;
}

// A command table as help and labels read it, whatever the screen's state.
struct CommandSheet {
  const void* rows = nullptr;
  size_t count = 0;
  size_t stride = 0;
  const CommandInfo& operator[](size_t k) const {
    return *reinterpret_cast<const CommandInfo*>(static_cast<const char*>(rows) + k * stride);
  }
};

template <typename State, typename Result, size_t N>
CommandSheet sheet_of(const Command<State, Result> (&table)[N]) {
  return {table, N, sizeof(Command<State, Result>)};
}

bool key_matches(const CommandKey& want, KeyWord key);
// The row of the table that this key runs now, or -1: the first whose key
// matches, whose SHIFT wish holds and whose condition holds.
template <typename State, typename Result, size_t N>
int find_command(const Command<State, Result> (&table)[N], KeyWord key, const State& state) {
  int shift = -1;
  for (size_t r = 0; r < N; ++r) {
    const Command<State, Result>& c = table[r];
    bool hit = false;
    for (const CommandKey& k : c.info.keys) hit = hit || key_matches(k, key);
    if (!hit) continue;
    if (c.info.shift != Shift::any) {
      if (shift < 0) shift = shift_state() & 1;
      if ((c.info.shift == Shift::held) != (shift == 1)) continue;
    }
    if (c.condition != nullptr && !c.condition(state)) continue;
    return static_cast<int>(r);
  }
  return -1;
}

// Runs the command the key stands for; false when there is none.
template <typename State, size_t N>
bool run_command(const Command<State> (&table)[N], KeyWord key, State& state) {
  int r = find_command(table, key, state);
  if (r < 0) return false;
  table[r].action(state);
  return true;
}

// The same for actions that say what the screen must do: what the command
// returned, or nothing (false) when there is none.
template <typename State, typename Result, size_t N>
std::optional<Result> run_command(const Command<State, Result> (&table)[N], KeyWord key, State& state) {
  int r = find_command(table, key, state);
  if (r < 0) return std::nullopt;
  return table[r].action(state);
}

// How help names a key ("F1", "PageDown", "M", "?"; "g" and "G" for letters
// told apart by their case).
const char* key_name(const CommandKey& key);
// The keys of a command as help shows them ("F1 M", "Shift+Space").
void keys_text(const CommandInfo& info, char* out, size_t size);
// The label of f·n in the sheet, or null when no command there has one.
const char* label_of(const CommandSheet& sheet, int fkey);

// The labels of a screen's function keys f·1 … f·4 from its sheet (a key no
// row labels is blank).
void set_fkey_labels(const CommandSheet& sheet);
// The program's own function-key table: the labels of f·5 … f·10 from the
// sheet, f·1 … f·4 left for the screens.
void make_own_fkeys(const CommandSheet& sheet, uint8_t* table);
