// The PC-98 key words: scan code in the high byte, character code in the low
// byte. Screens decide by the scan code, which does not change with SHIFT or
// CAPS, so letter commands work in either case. This is the one vocabulary of
// keys: the terminal's keys are mapped onto it, and the screens, the tests and
// the fuzz targets name keys by it.
#pragma once

#include <cstdint>

using KeyWord = uint16_t;

namespace scan {
constexpr uint8_t esc = 0x00;
constexpr uint8_t bs = 0x0E;  // BS: backspace
constexpr uint8_t q = 0x10;
constexpr uint8_t w = 0x11;
constexpr uint8_t e = 0x12;
constexpr uint8_t r = 0x13;
constexpr uint8_t t = 0x14;
constexpr uint8_t y = 0x15;
constexpr uint8_t u = 0x16;
constexpr uint8_t i = 0x17;
constexpr uint8_t o = 0x18;
constexpr uint8_t p = 0x19;
constexpr uint8_t enter = 0x1C;  // RETURN
constexpr uint8_t a = 0x1D;
constexpr uint8_t s = 0x1E;
constexpr uint8_t d = 0x1F;
constexpr uint8_t f = 0x20;
constexpr uint8_t g = 0x21;
constexpr uint8_t h = 0x22;
constexpr uint8_t j = 0x23;
constexpr uint8_t k = 0x24;
constexpr uint8_t l = 0x25;
constexpr uint8_t z = 0x29;
constexpr uint8_t x = 0x2A;
constexpr uint8_t c = 0x2B;
constexpr uint8_t v = 0x2C;
constexpr uint8_t b = 0x2D;
constexpr uint8_t n = 0x2E;
constexpr uint8_t m = 0x2F;
constexpr uint8_t slash = 0x32;  // '/', and '?' with SHIFT
constexpr uint8_t space = 0x34;
constexpr uint8_t roll_up = 0x36;    // PageDown
constexpr uint8_t roll_down = 0x37;  // PageUp
constexpr uint8_t up = 0x3A;
constexpr uint8_t left = 0x3B;
constexpr uint8_t right = 0x3C;
constexpr uint8_t down = 0x3D;
constexpr uint8_t home = 0x3E;  // HOME CLR
constexpr uint8_t end = 0x3F;   // End: the key beside HOME CLR (HELP on the PC-98 keyboard)
constexpr uint8_t f1 = 0x62;
constexpr uint8_t f2 = 0x63;
constexpr uint8_t f3 = 0x64;
constexpr uint8_t f4 = 0x65;
constexpr uint8_t f5 = 0x66;
constexpr uint8_t f6 = 0x67;
constexpr uint8_t f7 = 0x68;
constexpr uint8_t f8 = 0x69;
constexpr uint8_t f9 = 0x6A;
constexpr uint8_t f10 = 0x6B;
constexpr uint8_t quit = 0xFC;    // no key: Q typed while the terminal was too small for any screen
constexpr uint8_t resize = 0xFE;  // no key: the terminal changed its size, the screen lays itself out anew
constexpr uint8_t none = 0xFF;    // a key that no screen knows

// Scan codes of the letters a … z; the same in either case.
constexpr uint8_t kLetters[26] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z};
// Scan code of function key f·n, n = 1 … 10.
constexpr uint8_t fkey(int number) { return static_cast<uint8_t>(f1 + number - 1); }
}  // namespace scan

constexpr KeyWord key_word(uint8_t scan_code, uint8_t character = 0) {
  return static_cast<KeyWord>(scan_code << 8 | character);
}
constexpr uint8_t scan_of(KeyWord key) { return static_cast<uint8_t>(key >> 8); }
constexpr uint8_t char_of(KeyWord key) { return static_cast<uint8_t>(key & 0xFF); }

// Whole key words as the keyboard gives them.
namespace keys {
constexpr KeyWord esc = 0x001B;  // the scan of a log stops on this whole word
constexpr KeyWord enter = key_word(scan::enter, '\r');
constexpr KeyWord space = key_word(scan::space, ' ');
constexpr KeyWord roll_up = key_word(scan::roll_up);
constexpr KeyWord roll_down = key_word(scan::roll_down);
constexpr KeyWord up = key_word(scan::up);
constexpr KeyWord left = key_word(scan::left);
constexpr KeyWord right = key_word(scan::right);
constexpr KeyWord down = key_word(scan::down);
constexpr KeyWord home = key_word(scan::home);
constexpr KeyWord end = key_word(scan::end);
constexpr KeyWord slash = key_word(scan::slash, '/');
constexpr KeyWord backspace = key_word(scan::bs, 0x08);
constexpr KeyWord question = key_word(scan::slash, '?');
constexpr KeyWord unknown = key_word(scan::none);
// Read in place of a key when the terminal has changed its size and the grid
// has taken the new number of rows.
constexpr KeyWord resize = key_word(scan::resize);
// Read in place of Q while the terminal is too small for any screen, and from
// then on in place of every key: each screen leaves as Q leaves the list, and
// the program ends.
constexpr KeyWord quit = key_word(scan::quit);
constexpr KeyWord fkey(int number) { return key_word(scan::fkey(number)); }
// A letter as typed, in either case.
constexpr KeyWord letter(char ch) {
  return key_word(scan::kLetters[(ch | 0x20) - 'a'], static_cast<uint8_t>(ch));
}
}  // namespace keys
