#include "log/log_format.h"

#include <cstring>

#include "frame/texts.h"

int16_t number_at_sixth_byte(const char* line) {
  // In "=== <0101>" index 5 is the first digit; a line under 5 bytes gives its terminator, so
  // parsing never starts beyond the string.
  size_t len = std::strlen(line);
  return parse_number16(len >= 5 ? line + 5 : line + len);
}

// A header line mostly opens with "=== <": its mark looked for there first.
bool is_header_line(const char* line) {
  if (line[0] != '=') return false;
  if (line[1] != 0 && std::strncmp(line + 2, kMarkHeader, sizeof kMarkHeader - 1) == 0) return true;
  return find_plain(line, kMarkHeader) != nullptr;
}
bool is_boundary_line(const char* line) { return line[0] == '=' && find_plain(line, kMarkBoundary) != nullptr; }
bool is_pager_prompt(const char* line) {
  return line[0] == '-' && (find_plain(line, text::kPagerMore) != nullptr || find_plain(line, text::kPagerEnd) != nullptr);
}
bool is_header_end(const char* line) { return line[0] == '-' && find_plain(line, kMarkHeaderEnd) != nullptr; }
bool is_deletion_line(const char* line) {
  return line[0] == text::kDeletionLine[0] && std::strcmp(line, text::kDeletionLine) == 0;
}
bool has_comment_marker_dbcs(const char* line) { return find_dbcs(line, kMarkComment) != nullptr; }
bool has_comment_link(const char* line) { return find_plain(line, kMarkCommentLink) != nullptr; }

