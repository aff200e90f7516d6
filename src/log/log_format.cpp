#include "log/log_format.h"

#include <cctype>

#include "frame/texts.h"
#include "platform/screen.h"

const char* find_dbcs(const char* text, const char* needle) {
  size_t n = std::strlen(needle);
  for (const char* p = text; *p != 0;) {
    if (std::strncmp(p, needle, n) == 0) return p;
    if (platform::is_lead_byte(static_cast<uint8_t>(*p)) && p[1] != 0) {
      p += 2;
    } else {
      ++p;
    }
  }
  return n == 0 ? text : nullptr;
}

const char* find_dbcs_char(const char* text, char c) {
  const char needle[2] = {c, 0};
  return find_dbcs(text, needle);
}

int16_t parse_number16(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0 && std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;  // wraps; only the low 16 bits are kept
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

int16_t number_at_sixth_byte(const char* line) {
  size_t len = std::strlen(line);
  return parse_number16(len >= 5 ? line + 5 : line + len);
}

bool is_header_line(const char* line) { return line[0] == '=' && find_plain(line, "= <") != nullptr; }
bool is_boundary_line(const char* line) { return line[0] == '=' && find_plain(line, "=== ") != nullptr; }
bool is_pager_prompt(const char* line) {
  return line[0] == '-' && (find_plain(line, text::kPagerMore) != nullptr || find_plain(line, text::kPagerEnd) != nullptr);
}
bool is_header_end(const char* line) { return line[0] == '-' && find_plain(line, "---") != nullptr; }
bool is_deletion_line(const char* line) { return std::strcmp(line, text::kDeletionLine) == 0; }
bool has_comment_marker_dbcs(const char* line) { return find_dbcs(line, " -> <") != nullptr; }
bool has_comment_marker(const char* line) { return find_plain(line, " -> <") != nullptr; }
bool has_comment_link(const char* line) { return find_plain(line, " => <") != nullptr; }
