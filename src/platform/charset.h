// Character sets: Shift_JIS (CP932, NEC extensions included) to Unicode and to
// the locale's character set, and file names (UTF-8, as the file system holds
// them) to Shift_JIS for the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Unicode of a double-byte character, 0 when the pair maps to nothing.
uint32_t sjis_pair_to_unicode(uint8_t lead, uint8_t trail);
// Unicode of a single byte: printable ASCII and half-width katakana; 0 for
// control bytes, lone lead bytes and unmapped codes.
uint32_t sjis_single_to_unicode(uint8_t b);
// Shift_JIS text in the locale's character set, for the error stream. Bytes
// that do not convert become '?'; control bytes other than '\n' and '\t' too.
std::string sjis_to_locale(const char* text, size_t n);

// The Shift_JIS form of a Unicode character into out (1 or 2 bytes): the
// number of bytes, or 0 when it has none (also for 0, surrogates and codes
// beyond Unicode). The form must read back as the same character: no stand-in
// for a character that CP932 lacks.
int unicode_to_sjis(uint32_t cp, char out[2]);

// Text in the locale's character set (a command-line argument) in Shift_JIS,
// character by character through Unicode with unicode_to_sjis: false when
// the text is not valid in the locale or holds a character that Shift_JIS
// cannot hold.
bool locale_to_sjis(const char* text, std::string& out);

// Bytes of the UTF-8 character at s (at most n bytes looked at), 0 when s does
// not start a valid one.
size_t utf8_length(const char* s, size_t n);

// A line for the error stream when the locale's character set cannot show
// Japanese text (C, POSIX, no LANG at all): it names the character set and
// suggests a UTF-8 locale. Empty when Japanese text shows.
std::string locale_hint();

// UTF-8 text (a file name, say) as Unicode code points; an invalid byte gives 0.
size_t utf8_decode(const char* text, size_t n, uint32_t* out, size_t out_size);

// Converts name character by character into out (size bytes, zero-terminated).
// A character that Shift_JIS cannot hold, a byte that is not UTF-8 and a
// control character each become one '?'. Stops before a character that would
// not fit whole. Returns the bytes stored.
size_t file_name_to_sjis(const char* name, char* out, size_t size);

}  // namespace platform
