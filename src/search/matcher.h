// Finding a search text in a line of Shift_JIS text, character by character.
//
// Text is compared as characters, never as bytes alone: a match starts and
// ends on character boundaries counted from the line's start, so "A" (0x41)
// is never found in the trail byte of "ア" (0x83 0x41). Forms that read as the
// same character compare equal: ASCII letters in either case, full-width
// Latin letters, digits and symbols with their ASCII forms (the ideographic
// space with the blank), half-width katakana with full-width katakana, a
// half-width kana followed by its voiced or semi-voiced mark with the voiced
// kana (ﾃﾞ with デ, ﾊﾟ with パ), and every code that the C library's CP932
// conversion reads as one character with every other (Ⅱ of NEC row 13 and of
// the IBM extensions, 髙 of the NEC-selected IBM extensions and of the IBM
// extensions). Hiragana and katakana stay distinct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace search {

constexpr int kMaxTextBytes = 60;  // a search text, in Shift_JIS bytes

// One way a character can stand in raw text, for a quick pass: its last byte,
// and for a form of two bytes the byte before it.
struct Anchor {
  uint8_t before = 0;
  uint8_t last = 0;
  bool pair = false;
};

// A search text compiled for matching: its characters in their folded form,
// and the forms (at most four) of one of its characters, of which one stands
// in every line that holds the text. When the text goes on after that
// character, the forms of the next character too: one of them then starts
// right after the anchor's last byte.
struct Needle {
  uint16_t units[kMaxTextBytes] = {};
  int count = 0;
  Anchor anchors[4] = {};
  int anchor_count = 0;  // 0: every line must be looked at
  // The next character's forms: a pair's bytes are `before` then `last`; a
  // form of one byte is `last` alone.
  Anchor next[4] = {};
  int next_count = 0;  // 0: the anchor alone
  int anchor_unit = 0;  // the anchor's place among units
};

// The folded form of the character at p (p < end) into unit; returns the
// bytes it takes (1 or 2). Matches start only where a folded character
// does: a half-width kana and its mark are one character.
size_t fold_char(const uint8_t* p, const uint8_t* end, uint16_t& unit);

// Compiles text (n bytes, at most kMaxTextBytes are used); false when it is
// empty. Without with_anchors the quick pass's forms are not worked out
// (enough for matching single lines).
bool compile_needle(const char* text, size_t n, Needle& out, bool with_anchors = true);

// The bytes of the match starting at p, or 0.
size_t match_at(const Needle& needle, const uint8_t* p, const uint8_t* end);
// The same for the text's characters from units[first] on: the bytes they
// take from p, or 0.
size_t match_rest_at(const Needle& needle, int first, const uint8_t* p, const uint8_t* end);

// The first match in line[0, n): its start and length in bytes; false when
// there is none.
bool find_in_line(const Needle& needle, const char* line, size_t n, size_t& start, size_t& length);

struct MatchSpan {
  uint8_t start;
  uint8_t length;
};
// The matches of a line of at most 255 bytes, left to right and not
// overlapping, at most max of them; returns how many were stored.
int find_all_in_line(const Needle& needle, const char* line, size_t n, MatchSpan* out, int max);

}  // namespace search
