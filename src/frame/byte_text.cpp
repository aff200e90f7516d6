#include "frame/byte_text.h"

#include <cctype>

#include "frame/console.h"

const char* find_dbcs(const char* text, const char* needle) {
  size_t n = std::strlen(needle);
  if (n == 0) return text;
  // A match on a character's start is also a match of the plain bytes: where
  // the plain search finds none (most lines), there is none, and the walk
  // over the characters is not needed.
  const char* plain = n == 1 ? std::strchr(text, needle[0]) : std::strstr(text, needle);
  if (plain == nullptr) return nullptr;
  // The first byte is compared in place: a whole compare (a call) only where
  // it matches, not at every character of the line.
  for (const char* p = text; *p != 0;) {
    if (*p == needle[0] && std::strncmp(p + 1, needle + 1, n - 1) == 0) return p;
    if (is_lead_byte(static_cast<uint8_t>(*p)) && p[1] != 0) {
      p += 2;
    } else {
      ++p;
    }
  }
  return nullptr;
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
