// Searching and reading Shift_JIS byte strings: the helpers that the log
// format, the settings and the screens share.
#pragma once

#include <cstdint>
#include <cstring>

// Plain byte search: the first occurrence of needle in text, or null.
inline const char* find_plain(const char* text, const char* needle) { return std::strstr(text, needle); }
// Searches stepping over double-byte characters as pairs, so a match never
// starts on a trail byte.
const char* find_dbcs(const char* text, const char* needle);
const char* find_dbcs_char(const char* text, char c);
// Whether a file name is a pattern: a '*' or '?' in it, not inside a
// double-byte character.
inline bool is_pattern(const char* spec) {
  return find_dbcs_char(spec, '*') != nullptr || find_dbcs_char(spec, '?') != nullptr;
}

// The decimal number at text (blanks skipped, optional sign, digits up to the
// first other byte; none gives 0), cut to its low 16 bits.
int16_t parse_number16(const char* text);
