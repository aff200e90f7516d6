#include "platform/terminal_keys.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {

// The terminal's keys as PC-98 key words, in one table. A row names what the
// terminal sends: a key sequence, by the terminfo capability that names it in
// the terminal's description or as the bytes themselves (the modified keys in
// the xterm and rxvt styles that a description may not name), a character
// typed, or the final byte and first number of a CSI sequence that no key
// sequence names (number -1: any). A CSI sequence's modifier adds SHIFT.
// Anything else is a key that no screen knows.
struct TerminalKey {
  enum From : uint8_t { sequence, character, csi } from;
  int code;            // the character, or the CSI sequence's final byte
  int csi_number;
  const char* name;    // the capability, for a key sequence named so
  const char* bytes;   // the sequence itself, for one named by its bytes
  KeyWord key;
  bool shift;
};

constexpr TerminalKey cap_row(const char* name, KeyWord key, bool shift = false) {
  return {TerminalKey::sequence, 0, 0, name, nullptr, key, shift};
}
constexpr TerminalKey bytes_row(const char* bytes, KeyWord key, bool shift = false) {
  return {TerminalKey::sequence, 0, 0, nullptr, bytes, key, shift};
}
constexpr TerminalKey char_row(int ch, KeyWord key, bool shift = false) {
  return {TerminalKey::character, ch, 0, nullptr, nullptr, key, shift};
}
constexpr TerminalKey csi_row(int final_byte, int number, KeyWord key, bool shift = false) {
  return {TerminalKey::csi, final_byte, number, nullptr, nullptr, key, shift};
}

constexpr int kFixedKeys = 57;
constexpr int kTerminalKeyCount = kFixedKeys + 52;  // and the letters in either case

constexpr std::array<TerminalKey, kTerminalKeyCount> make_terminal_keys() {
  std::array<TerminalKey, kTerminalKeyCount> t{};
  const TerminalKey fixed[kFixedKeys] = {
      cap_row("kent", keys::enter),
      cap_row("knp", keys::roll_up),
      cap_row("kpp", keys::roll_down),
      cap_row("kNXT", keys::roll_up, true),
      bytes_row("\033[6;2~", keys::roll_up, true),
      bytes_row("\033[6$", keys::roll_up, true),
      cap_row("kPRV", keys::roll_down, true),
      bytes_row("\033[5;2~", keys::roll_down, true),
      bytes_row("\033[5$", keys::roll_down, true),
      cap_row("kcuu1", keys::up),
      cap_row("kcud1", keys::down),
      cap_row("kcub1", keys::left),
      cap_row("kcuf1", keys::right),
      cap_row("kri", keys::up, true),
      cap_row("kind", keys::down, true),
      cap_row("kLFT", keys::left, true),
      cap_row("kRIT", keys::right, true),
      cap_row("khome", keys::home),
      cap_row("kend", keys::end),
      // Home and End as terminals of the VT220 kind name them (\E[1~, \E[4~).
      cap_row("kfnd", keys::home),
      cap_row("kslt", keys::end),
      cap_row("kf1", keys::fkey(1)),
      cap_row("kf2", keys::fkey(2)),
      cap_row("kf3", keys::fkey(3)),
      cap_row("kf4", keys::fkey(4)),
      cap_row("kf5", keys::fkey(5)),
      cap_row("kf6", keys::fkey(6)),
      cap_row("kf7", keys::fkey(7)),
      cap_row("kf8", keys::fkey(8)),
      cap_row("kf9", keys::fkey(9)),
      cap_row("kf10", keys::fkey(10)),
      cap_row("kbs", keys::backspace),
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
      // Home and End that no key sequence names: \E[H \E[F (\EOH \EOF),
      // \E[1~ \E[4~ and \E[7~ \E[8~ (rxvt), modified or not.
      csi_row('H', -1, keys::home),
      csi_row('F', -1, keys::end),
      csi_row('~', 1, keys::home),
      csi_row('~', 4, keys::end),
      csi_row('~', 7, keys::home),
      csi_row('~', 8, keys::end),
      // Alt with a key, or ESC before a function key: no PC-98 key.
      csi_row(0, -1, keys::unknown),
      // A key the terminal's description names that no row above maps.
      cap_row(nullptr, keys::unknown),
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

// The row of a key sequence named by this capability, or null.
const TerminalKey* row_of_capability(const char* name) {
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.from == TerminalKey::sequence && k.name != nullptr && std::strcmp(k.name, name) == 0) return &k;
  }
  return nullptr;
}

// The row of a key the terminal's description names that no row maps.
const TerminalKey* unknown_sequence_row() {
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.from == TerminalKey::sequence && k.name == nullptr && k.bytes == nullptr) return &k;
  }
  return nullptr;
}

// The key sequences of the terminal, read from its description once when the
// terminal is taken over: sorted by their bytes, so that the sequences that
// begin with some bytes lie side by side, found by a binary search. Held in
// fixed arrays: decoding a key allocates nothing.
constexpr int kMaxSequences = 768;
constexpr size_t kSequenceBytes = 12 * 1024;
constexpr size_t kLongestSequence = 255;

struct KeySequence {
  uint16_t offset;  // in KeySequences::bytes
  uint8_t len;
  uint8_t row;  // in kTerminalKeys
};

struct KeySequences {
  KeySequence seq[kMaxSequences];
  int count = 0;
  unsigned char bytes[kSequenceBytes];
  size_t used = 0;
};

KeySequences known;

const unsigned char* bytes_of(const KeySequence& s) { return known.bytes + s.offset; }

// <0, 0 or >0 as the sequence sorts before, as or after s[0 … n).
int compare(const KeySequence& k, const unsigned char* s, size_t n) {
  size_t m = k.len < n ? k.len : n;
  int c = std::memcmp(bytes_of(k), s, m);
  if (c != 0) return c;
  return k.len < n ? -1 : k.len > n ? 1 : 0;
}

bool begins_with(const KeySequence& k, const unsigned char* s, size_t n) {
  return k.len >= n && std::memcmp(bytes_of(k), s, n) == 0;
}

// The first sequence not sorting before s[0 … n).
int lower_bound(const unsigned char* s, size_t n) {
  int lo = 0, hi = known.count;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (compare(known.seq[mid], s, n) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

size_t common_length(const KeySequence& k, const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < k.len && i < n && bytes_of(k)[i] == s[i]) ++i;
  return i;
}

constexpr int kBeginsOne = -1;
constexpr int kNoSequence = -2;

// What the bytes s[0 … n) are among the sequences: kBeginsOne when a
// longer one begins with them (also when they are a sequence themselves), the
// row of the sequence they are, else kNoSequence. Where they leave every
// sequence behind, the sequence their bytes up to that point are, if any,
// is the answer (as the curses library's trie answers).
int look_up(const unsigned char* s, size_t n) {
  const int at = lower_bound(s, n);
  if (at < known.count && begins_with(known.seq[at], s, n)) {
    const bool longer = known.seq[at].len > n || (at + 1 < known.count && begins_with(known.seq[at + 1], s, n));
    return longer ? kBeginsOne : known.seq[at].row;
  }
  size_t depth = 0;
  if (at < known.count) depth = common_length(known.seq[at], s, n);
  if (at > 0) {
    size_t before = common_length(known.seq[at - 1], s, n);
    if (before > depth) depth = before;
  }
  if (depth == 0) return kNoSequence;
  const int there = lower_bound(s, depth);
  if (there < known.count && known.seq[there].len == depth && compare(known.seq[there], s, depth) == 0)
    return known.seq[there].row;
  return kNoSequence;
}

// The sequence equal to s[0 … n), or -1.
int find_exact(const unsigned char* s, size_t n) {
  const int at = lower_bound(s, n);
  return at < known.count && compare(known.seq[at], s, n) == 0 ? at : -1;
}

// Adds a sequence in its place (one already there is left as it is); its
// index, or -1 when it is empty, too long or there is no room.
int add_sequence(const char* text, int row) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > kLongestSequence) return -1;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const int at = lower_bound(s, n);
  if (at < known.count && compare(known.seq[at], s, n) == 0) return at;
  if (known.count == kMaxSequences || known.used + n > kSequenceBytes) return -1;
  std::memmove(known.seq + at + 1, known.seq + at, sizeof known.seq[0] * static_cast<size_t>(known.count - at));
  known.seq[at] = {static_cast<uint16_t>(known.used), static_cast<uint8_t>(n), static_cast<uint8_t>(row)};
  std::memcpy(known.bytes + known.used, s, n);
  known.used += n;
  ++known.count;
  return at;
}

// A string capability's value, null when the terminal has none.
const char* usable(const char* v) { return v == nullptr || v == reinterpret_cast<const char*>(-1) ? nullptr : v; }

int row_index(const TerminalKey* k) { return static_cast<int>(k - kTerminalKeys.data()); }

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
// is the start of a sequence the terminal's description does not name: a CSI
// sequence is read to its end and taken for a key where it names one (a
// modified PageUp/PageDown), else dropped, so that it never reaches the
// screens as ESC.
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

// What one look at the bytes gave.
struct Decoded {
  enum Kind : uint8_t { none, resize, sequence, character } kind = none;
  const TerminalKey* row = nullptr;  // the key sequence's
  wchar_t ch = 0;                    // the character's
};

// What the terminal sent, decoded against the terminal's key sequences and
// the locale's characters: a key sequence, a character, a size change, or
// none when nothing came within timeout_ms (-1: no limit) or the input is
// gone.
Decoded get_key(KeyDecoder& d, int timeout_ms) {
  for (;;) {
    if (d.input.size_changed(d.input.context)) return {Decoded::resize};
    if (d.pos == d.len) {
      int r = read_input(d, timeout_ms);
      if (r == -2) continue;  // a signal: a size change is answered above
      if (r <= 0) {
        // The size change that ended the wait, if one did.
        return {d.input.size_changed(d.input.context) ? Decoded::resize : Decoded::none};
      }
    }
    // A key sequence the terminal's description names (or one of the
    // table's own): bytes are added while they begin one, waiting a short
    // while for the rest of one cut off. The bytes looked up end at a NUL
    // byte, as a terminfo string does.
    unsigned char seq[32];
    size_t n = 0, looked = 0;
    for (size_t i = d.pos; d.in[d.pos] != 0 && n + 1 < sizeof seq;) {
      if (i == d.len) {
        size_t kept = i - d.pos;
        if (read_input(d, kEscDelayMs) <= 0) break;
        i = d.pos + kept;
      }
      const unsigned char b = d.in[i++];
      seq[n++] = b;
      if (looked + 1 == n && b != 0) looked = n;
      int found = look_up(seq, looked);
      if (found >= 0) {
        d.pos += n;
        return {Decoded::sequence, &kTerminalKeys[static_cast<size_t>(found)]};
      }
      if (found == kNoSequence) break;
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
    return {Decoded::character, nullptr, wc};
  }
}

}  // namespace

KeyRead read_terminal_key(KeyDecoder& d, int timeout_ms, QueuedKey& out) {
  const Decoded got = get_key(d, timeout_ms);
  if (got.kind == Decoded::none) return KeyRead::none;
  if (got.kind == Decoded::resize) return KeyRead::resize;
  if (got.kind == Decoded::sequence) {
    out = {got.row->key, got.row->shift};
    return KeyRead::key;
  }
  const wint_t ch = static_cast<wint_t>(got.ch);
  if (ch == 27) return decode_escape(d, out) ? KeyRead::key : KeyRead::nothing;
  const TerminalKey* k = find_terminal_key(TerminalKey::character, static_cast<int>(ch));
  if (k != nullptr) {
    out = {k->key, k->shift, static_cast<uint32_t>(ch)};
  } else {
    // The character code stays with a key no screen knows, for what it is.
    out = {static_cast<uint16_t>(find_terminal_key(TerminalKey::character, 0)->key | (ch < 128 ? ch : 0)), false,
           static_cast<uint32_t>(ch)};
  }
  return KeyRead::key;
}

void load_terminal_keys() {
  known.count = 0;
  known.used = 0;
  if (cur_term != nullptr) {
    // Every key the description names: the standard capabilities first (where
    // two give the same sequence, the one a row maps wins, the first in
    // terminfo's order where two rows do), then its own (extended) ones whose names begin with 'k',
    // each where it neither is nor begins nor continues a sequence already
    // known, as the curses library takes them.
    const TERMTYPE* type = reinterpret_cast<const TERMTYPE*>(cur_term);
    const int unknown = row_index(unknown_sequence_row());
    const int standard = type->num_Strings - type->ext_Strings;
    for (int i = 0; i < standard && i < STRCOUNT; ++i) {
      if (strnames[i][0] != 'k') continue;
      const char* v = usable(type->Strings[i]);
      if (v == nullptr) continue;
      const TerminalKey* k = row_of_capability(strnames[i]);
      const int row = k != nullptr ? row_index(k) : unknown;
      const int at = add_sequence(v, row);
      if (at >= 0 && known.seq[at].row == unknown) known.seq[at].row = static_cast<uint8_t>(row);
    }
    for (int i = standard; i < type->num_Strings; ++i) {
      const char* name = type->ext_Names[type->ext_Booleans + type->ext_Numbers + (i - standard)];
      const char* v = usable(type->Strings[i]);
      if (name == nullptr || name[0] != 'k' || v == nullptr) continue;
      if (look_up(reinterpret_cast<const unsigned char*>(v), std::strlen(v)) == kNoSequence) add_sequence(v, unknown);
    }
  }
  // The table's own sequences, taking the place of what the description
  // gives for the same bytes, unless those begin a longer sequence.
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.from != TerminalKey::sequence || k.bytes == nullptr) continue;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(k.bytes);
    const size_t n = std::strlen(k.bytes);
    const int found = look_up(s, n);
    const int at = find_exact(s, n);
    if (found == kNoSequence) {
      add_sequence(k.bytes, row_index(&k));
    } else if (found >= 0 && at >= 0) {
      known.seq[at].row = static_cast<uint8_t>(row_index(&k));
    }
  }
}

}  // namespace platform
