/*
 * Converts CP932 text to Unicode or to the locale's bytes, and UTF-8 to code points. Pair lookups
 * go through a table filled on demand, with iconv behind it; single bytes are mapped by
 * arithmetic. Whole strings for the locale use an iconv descriptor of their own, one character at
 * a time, so a bad one costs only itself.
 */
#include "platform/sjis.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstring>

#include "platform/screen.h"

namespace platform {

namespace {

// Marks a pair not looked up yet; 0 is a stored answer meaning no character, so failures are not
// converted again.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
uint32_t pair_cache[0x10000];
bool cache_ready = false;

uint32_t convert_bytes(const char* in, size_t n) {
  static iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Returns the shared descriptor to its initial state, so an earlier failed conversion cannot
  // affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char src[2];
  std::memcpy(src, in, n);
  char* ip = src;
  size_t il = n;
  unsigned char out[16];
  char* op = reinterpret_cast<char*>(out);
  size_t ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (sizeof out - ol != 4) return 0;  // one character and one only
  return static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 | static_cast<uint32_t>(out[2]) << 16 |
         static_cast<uint32_t>(out[3]) << 24;
}

}  // namespace

uint32_t sjis_pair_to_unicode(uint8_t lead, uint8_t trail) {
  if (!cache_ready) {
    for (uint32_t& v : pair_cache) v = kUnknown;
    cache_ready = true;
  }
  uint32_t& slot = pair_cache[lead << 8 | trail];
  if (slot == kUnknown) {
    char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    slot = is_lead_byte(lead) ? convert_bytes(bytes, 2) : 0;
  }
  return slot;
}

uint32_t sjis_single_to_unicode(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return b;
  // Half-width katakana are contiguous in both sets: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
  if (b >= 0xA1 && b <= 0xDF) return 0xFF61u + (b - 0xA1u);
  return 0;
}

std::string sjis_to_locale(const char* text, size_t n) {
  std::string out;
  const char* codeset = nl_langinfo(CODESET);
  iconv_t cd = iconv_open(codeset, "CP932");
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // A lead byte pairs only with a byte that can be its second half: a lead
    // byte cut off before a line feed leaves the line feed alone.
    size_t len = (is_lead_byte(b) && i + 1 < n && is_trail_byte(p[i + 1])) ? 2 : 1;
    bool done = false;
    if (cd != reinterpret_cast<iconv_t>(-1) && b >= 0x80) {
      char src[2] = {static_cast<char>(b), len == 2 ? static_cast<char>(p[i + 1]) : '\0'};
      char dst[16];
      char* ip = src;
      size_t il = len;
      char* op = dst;
      size_t ol = sizeof dst;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0) {
        out.append(dst, sizeof dst - ol);
        done = true;
      }
    }
    // One '?' for each byte consumed, so an unconvertible pair still takes two columns.
    if (!done) out.append(len, '?');
    i += len - 1;
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return out;
}

size_t utf8_decode(const char* text, size_t n, uint32_t* out, size_t out_size) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t count = 0;
  for (size_t i = 0; i < n && count < out_size;) {
    uint8_t b = p[i];
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence running past n fails here, before any continuation byte is read.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    out[count++] = ok ? cp : 0;
    // A malformed sequence yields 0 and advances one byte, so decoding resumes at the next: E3 41
    // gives 0, then 0x41.
    i += ok ? len : 1;
  }
  return count;
}

}  // namespace platform
