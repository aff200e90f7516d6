/*
 * Turns a zero-terminated UTF-8 name into CP932 bytes: utf8_length() finds the end of each
 * character, printable ASCII is copied as it is, and longer characters pass one at a time through
 * iconv.
 */
#include "platform/name_text.h"

#include <iconv.h>

#include <cstring>

namespace platform {

namespace {

// Bytes of the UTF-8 character at s, 0 when s does not start a valid one.
size_t utf8_length(const unsigned char* s) {
  unsigned char b = s[0];
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  for (size_t k = 1; k < len; ++k) {
    // The terminating zero is no continuation byte, so a sequence cut off by the end of the name
    // stops here before reading past it.
    if ((s[k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

// One character in CP932 into out (at most 2 bytes); 0 when it has none.
size_t convert_char(const char* in, size_t n, char* out) {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // The descriptor is shared by all calls; this puts it back to its initial state, so a failed
  // character cannot affect the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char src[4];
  std::memcpy(src, in, n);
  char* ip = src;
  size_t il = n;
  char dst[8];
  char* op = dst;
  size_t ol = sizeof dst;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  size_t got = sizeof dst - ol;
  if (got == 0 || got > 2) return 0;
  std::memcpy(out, dst, got);
  return got;
}

}  // namespace

size_t file_name_to_sjis(const char* name, char* out, size_t size) {
  if (size == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  size_t used = 0;
  while (*p != 0) {
    size_t len = utf8_length(p);
    char bytes[2] = {'?', 0};
    size_t n = 1;
    if (len == 1) {
      if (*p >= 0x20 && *p < 0x7F) bytes[0] = static_cast<char>(*p);
    } else if (len > 1) {
      size_t got = convert_char(reinterpret_cast<const char*>(p), len, bytes);
      if (got > 0) {
        n = got;
      } else {
        bytes[0] = '?';
      }
    }
    // The 1 keeps room for the terminating zero: with size 4 and 2 bytes used, a pair would need
    // 5, so it is left out.
    if (used + n + 1 > size) break;
    std::memcpy(out + used, bytes, n);
    used += n;
    // An invalid byte is skipped alone, so decoding can pick up again at the very next byte.
    p += len > 0 ? len : 1;
  }
  out[used] = 0;
  return used;
}

}  // namespace platform
