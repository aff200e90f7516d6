// What log text looks like: the markers that open, close and link messages,
// and the two ways text is searched (plain bytes, and Shift_JIS-aware).
#pragma once

#include <cstdint>
#include <cstring>

// Plain byte search: the first occurrence of needle in text, or null.
inline const char* find_plain(const char* text, const char* needle) { return std::strstr(text, needle); }
// Searches stepping over double-byte characters as pairs, so a match never
// starts on a trail byte.
const char* find_dbcs(const char* text, const char* needle);
const char* find_dbcs_char(const char* text, char c);

// The decimal number at text (blanks skipped, optional sign, digits up to the
// first other byte; none gives 0), cut to its low 16 bits.
int16_t parse_number16(const char* text);
// The number a line carries from its 6th byte on (0 when the line is shorter).
int16_t number_at_sixth_byte(const char* line);

bool is_header_line(const char* line);     // '=' first and "= <" in it
bool is_boundary_line(const char* line);   // '=' first and "=== " in it
bool is_pager_prompt(const char* line);    // '-' first and a pager prompt text in it
bool is_header_end(const char* line);      // '-' first and "---" in it
bool is_deletion_line(const char* line);   // exactly the deletion text with its line feed
bool has_comment_marker_dbcs(const char* line);
bool has_comment_marker(const char* line);  // " -> <", plain
bool has_comment_link(const char* line);    // " => <", plain
