// Shift_JIS log text as the contents of JSON strings, in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decoding state carried from one piece of a text to the next: a lead byte
// whose trail byte is in the next piece.
struct SjisCarry {
  int lead = -1;
};

// The most bytes one byte of input can become: a control byte's \u00XX.
inline constexpr size_t kMaxOutPerByte = 6;

// Stores the Shift_JIS bytes text[0, n) at d as the inside of a JSON string:
// the characters in UTF-8, '"', '\\' and control characters escaped. A byte or
// pair without a Unicode form becomes U+FFFD. A lead byte at the end of the
// piece waits in carry for its trail byte. d must have room for
// kMaxOutPerByte * (n + 1) bytes; returns the end of what was stored.
char* put_json_sjis(char* d, const char* text, size_t n, SjisCarry& carry);
// Ends a text: a lead byte still waiting becomes U+FFFD (room for 3 bytes).
char* finish_json_sjis(char* d, SjisCarry& carry);
// A whole field: the quotes, the text, and nothing carried over.
void append_json_string(std::string& out, const char* text, size_t n);
