#include "platform/terminal_keys.h"

#include <curses.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {

// The terminal's keys as PC-98 key words, in one table. A row names what the
// terminal sends: a curses key code (with a sequence to teach curses, for the
// modified keys in the xterm and rxvt styles that a terminfo entry may not
// name), a character typed, or the final byte and first number of a CSI
// sequence that curses did not know (number -1: any). A CSI sequence's
// modifier adds SHIFT. Anything else is a key that no screen knows.
struct TerminalKey {
  enum From : uint8_t { curses_key, character, csi } from;
  int code;
  int csi_number;
  const char* sequence;
  KeyWord key;
  bool shift;
};

constexpr TerminalKey curses_row(int code, KeyWord key, bool shift = false, const char* sequence = nullptr) {
  return {TerminalKey::curses_key, code, 0, sequence, key, shift};
}
constexpr TerminalKey char_row(int ch, KeyWord key, bool shift = false) {
  return {TerminalKey::character, ch, 0, nullptr, key, shift};
}
constexpr TerminalKey csi_row(int final_byte, int number, KeyWord key, bool shift = false) {
  return {TerminalKey::csi, final_byte, number, nullptr, key, shift};
}

constexpr int kFixedKeys = 55;
constexpr int kTerminalKeyCount = kFixedKeys + 52;  // and the letters in either case

constexpr std::array<TerminalKey, kTerminalKeyCount> make_terminal_keys() {
  std::array<TerminalKey, kTerminalKeyCount> t{};
  const TerminalKey fixed[kFixedKeys] = {
      curses_row(KEY_ENTER, keys::enter),
      curses_row(KEY_NPAGE, keys::roll_up),
      curses_row(KEY_PPAGE, keys::roll_down),
      curses_row(KEY_SNEXT, keys::roll_up, true, "\033[6;2~"),
      curses_row(KEY_SNEXT, keys::roll_up, true, "\033[6$"),
      curses_row(KEY_SPREVIOUS, keys::roll_down, true, "\033[5;2~"),
      curses_row(KEY_SPREVIOUS, keys::roll_down, true, "\033[5$"),
      curses_row(KEY_UP, keys::up),
      curses_row(KEY_DOWN, keys::down),
      curses_row(KEY_LEFT, keys::left),
      curses_row(KEY_RIGHT, keys::right),
      curses_row(KEY_SR, keys::up, true),
      curses_row(KEY_SF, keys::down, true),
      curses_row(KEY_SLEFT, keys::left, true),
      curses_row(KEY_SRIGHT, keys::right, true),
      curses_row(KEY_HOME, keys::home),
      curses_row(KEY_END, keys::end),
      // Home and End as terminals of the VT220 kind name them (\E[1~, \E[4~).
      curses_row(KEY_FIND, keys::home),
      curses_row(KEY_SELECT, keys::end),
      curses_row(KEY_F(1), keys::fkey(1)),
      curses_row(KEY_F(2), keys::fkey(2)),
      curses_row(KEY_F(3), keys::fkey(3)),
      curses_row(KEY_F(4), keys::fkey(4)),
      curses_row(KEY_F(5), keys::fkey(5)),
      curses_row(KEY_F(6), keys::fkey(6)),
      curses_row(KEY_F(7), keys::fkey(7)),
      curses_row(KEY_F(8), keys::fkey(8)),
      curses_row(KEY_F(9), keys::fkey(9)),
      curses_row(KEY_F(10), keys::fkey(10)),
      curses_row(KEY_BACKSPACE, keys::backspace),
      char_row(0x7F, keys::backspace),
      char_row(0x08, keys::backspace),
      char_row('\r', keys::enter),
      char_row('\n', keys::enter),
      char_row(27, keys::esc),  // ESC with nothing after it: see decode_escape
      char_row(' ', keys::space),
      char_row('/', keys::slash),
      char_row('?', keys::question, true),
      csi_row('~', 6, keys::roll_up),
      csi_row('~', 5, keys::roll_down),
      csi_row('$', 6, keys::roll_up, true),
      csi_row('$', 5, keys::roll_down, true),
      csi_row('A', -1, keys::up),
      csi_row('B', -1, keys::down),
      csi_row('C', -1, keys::right),
      csi_row('D', -1, keys::left),
      // Home and End that curses did not know: \E[H \E[F (\EOH \EOF),
      // \E[1~ \E[4~ and \E[7~ \E[8~ (rxvt), modified or not.
      csi_row('H', -1, keys::home),
      csi_row('F', -1, keys::end),
      csi_row('~', 1, keys::home),
      csi_row('~', 4, keys::end),
      csi_row('~', 7, keys::home),
      csi_row('~', 8, keys::end),
      // Alt with a key, or ESC before a function key: no PC-98 key.
      csi_row(0, -1, keys::unknown),
      // A key curses names that no row above maps.
      curses_row(0, keys::unknown),
      char_row(0, keys::unknown),
  };
  int n = 0;
  for (const TerminalKey& k : fixed) t[n++] = k;
  for (int c = 0; c < 26; ++c) {
    t[n++] = char_row('a' + c, keys::letter(static_cast<char>('a' + c)));
    t[n++] = char_row('A' + c, keys::letter(static_cast<char>('A' + c)), true);
  }
  return t;
}

constexpr std::array<TerminalKey, kTerminalKeyCount> kTerminalKeys = make_terminal_keys();

// The row for what the terminal sent, or null.
const TerminalKey* find_terminal_key(TerminalKey::From from, int code, int csi_number = 0) {
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.from == from && k.code == code && (from != TerminalKey::csi || k.csi_number == -1 || k.csi_number == csi_number))
      return &k;
  }
  return nullptr;
}

// Reads what waits (within timeout_ms, -1 without limit) after the bytes
// kept: >0 bytes read, 0 none, -1 the end or an error, -2 a signal.
int read_input(KeyDecoder& d, int timeout_ms) {
  if (d.pos == d.len) {
    d.pos = d.len = 0;
  } else if (d.pos > 0) {
    std::memmove(d.in, d.in + d.pos, d.len - d.pos);
    d.len -= d.pos;
    d.pos = 0;
  }
  if (d.len == sizeof d.in) return 0;  // full: what is kept is decoded first
  if (timeout_ms >= 0) {
    int r = d.input.poll(d.input.context, timeout_ms);
    if (r < 0) return r;
    if (r == 0) return 0;
  }
  long n = d.input.read(d.input.context, d.in + d.len, sizeof d.in - d.len);
  if (n < 0) return static_cast<int>(n);
  if (n == 0) return -1;
  d.len += static_cast<size_t>(n);
  return static_cast<int>(n);
}

// The next byte, read now if none is kept; -1 when none waits.
int next_byte_now(KeyDecoder& d) {
  if (d.pos == d.len && read_input(d, 0) <= 0) return -1;
  return d.in[d.pos++];
}

// After an ESC: nothing more waiting means the Escape key itself. Otherwise it
// is the start of a sequence curses did not know: a CSI sequence is read to its
// end and taken for a key where it names one (a modified PageUp/PageDown),
// else dropped, so that it never reaches the screens as ESC.
bool decode_escape(KeyDecoder& d, QueuedKey& out) {
  int b = next_byte_now(d);
  if (b < 0) {
    out = {find_terminal_key(TerminalKey::character, 27)->key, false};
    return true;
  }
  if (b == 27) {
    // Two ESC keys typed (or pasted) together; no screen uses Alt, so the
    // second is a key of its own, read next.
    --d.pos;
    out = {find_terminal_key(TerminalKey::character, 27)->key, false};
    return true;
  }
  if (b != '[' && b != 'O') {
    out = {find_terminal_key(TerminalKey::csi, 0, 0)->key, false};
    return true;
  }
  char params[16];
  size_t n = 0;
  for (;;) {
    b = next_byte_now(d);
    if (b < 0) return false;  // cut off: dropped
    if (b >= 0x40 && b <= 0x7E) break;
    if (n + 1 < sizeof params) params[n++] = static_cast<char>(b);
  }
  params[n] = 0;
  int number = 0, modifier = 1;
  std::sscanf(params, "%d;%d", &number, &modifier);
  const TerminalKey* k = find_terminal_key(TerminalKey::csi, b, number);
  if (k == nullptr) return false;
  out = {k->key, k->shift || ((modifier - 1) & 1) != 0};
  return true;
}

// What the terminal sent, decoded against the terminal's key sequences as
// curses knows them (curses itself reads byte by byte and asks after each
// whether more has come). Answers as wget_wch does: OK with a character,
// KEY_CODE_YES with a key code (KEY_RESIZE after a size change), ERR when
// nothing came within timeout_ms (-1: no limit) or the input is gone.
int get_key(KeyDecoder& d, int timeout_ms, wint_t& ch) {
  for (;;) {
    if (d.input.size_changed(d.input.context)) {
      ch = KEY_RESIZE;
      return KEY_CODE_YES;
    }
    if (d.pos == d.len) {
      int r = read_input(d, timeout_ms);
      if (r == -2) continue;  // a signal: a size change is answered above
      if (r <= 0) {
        if (!d.input.size_changed(d.input.context)) return ERR;
        ch = KEY_RESIZE;  // the size change that ended the wait
        return KEY_CODE_YES;
      }
    }
    // A key sequence the terminal's description names (or one taught to
    // curses): bytes are added while they begin one, waiting a short while
    // for the rest of one cut off.
    char seq[32];
    size_t n = 0;
    for (size_t i = d.pos; d.in[d.pos] != 0 && n + 1 < sizeof seq;) {
      if (i == d.len) {
        size_t kept = i - d.pos;
        if (read_input(d, kEscDelayMs) <= 0) break;
        i = d.pos + kept;
      }
      seq[n++] = static_cast<char>(d.in[i++]);
      seq[n] = 0;
      int code = key_defined(seq);
      if (code > 0) {
        d.pos += n;
        ch = static_cast<wint_t>(code);
        return KEY_CODE_YES;
      }
      if (code == 0) break;  // no sequence begins so
    }
    // A character in the locale's bytes; a byte that begins none is dropped.
    mbstate_t st{};
    wchar_t wc = 0;
    size_t r = std::mbrtowc(&wc, reinterpret_cast<const char*>(d.in + d.pos), d.len - d.pos, &st);
    if (r == static_cast<size_t>(-2)) {
      // Cut off: the rest waited for a short while, else the bytes dropped.
      if (d.len - d.pos < sizeof d.in && read_input(d, kEscDelayMs) > 0) continue;
      d.pos = d.len;
      continue;
    }
    if (r == static_cast<size_t>(-1)) {
      ++d.pos;
      continue;
    }
    d.pos += r == 0 ? 1 : r;
    ch = static_cast<wint_t>(wc);
    return OK;
  }
}

}  // namespace

KeyRead read_terminal_key(KeyDecoder& d, int timeout_ms, QueuedKey& out) {
  wint_t ch = 0;
  const int kind = get_key(d, timeout_ms, ch);
  if (kind == ERR) return KeyRead::none;
  if (kind == KEY_CODE_YES && ch == KEY_RESIZE) return KeyRead::resize;
  if (kind != KEY_CODE_YES && ch == 27) return decode_escape(d, out) ? KeyRead::key : KeyRead::nothing;
  const bool curses = kind == KEY_CODE_YES;
  const TerminalKey* k =
      find_terminal_key(curses ? TerminalKey::curses_key : TerminalKey::character, static_cast<int>(ch));
  if (k != nullptr) {
    out = {k->key, k->shift, curses ? 0u : static_cast<uint32_t>(ch)};
  } else if (curses) {
    out = {find_terminal_key(TerminalKey::curses_key, 0)->key, false};
  } else {
    // The character code stays with a key no screen knows, for what it is.
    out = {static_cast<uint16_t>(find_terminal_key(TerminalKey::character, 0)->key | (ch < 128 ? ch : 0)), false,
           static_cast<uint32_t>(ch)};
  }
  return KeyRead::key;
}

void teach_terminal_keys() {
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.sequence != nullptr) define_key(k.sequence, k.code);
  }
  set_escdelay(kEscDelayMs);
}

}  // namespace platform
