#include "export/json_text.h"

#include <cstring>

#include "platform/charset.h"

// Byte classes, after the single-byte layout of Shift_JIS (CP932): ASCII,
// lead bytes of double-byte characters, half-width katakana, and the bytes
// that stand for nothing (0x80, 0xA0, 0xFD-0xFF).
//
// An unmapped pair counts as one character: it becomes one U+FFFD, unless its
// second byte is ASCII, which is then read again on its own, so that a lead
// byte followed by a line feed, a quote or a letter loses nothing but itself.

namespace {

enum ByteClass : uint8_t { kCopy, kEscape, kLead, kKana, kInvalid };

constexpr ByteClass class_of(unsigned b) {
  if (b < 0x20 || b == '"' || b == '\\') return kEscape;
  if (b < 0x80) return kCopy;
  if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return kLead;
  if (b >= 0xA1 && b <= 0xDF) return kKana;
  return kInvalid;
}

struct ClassTable {
  ByteClass c[256];
  constexpr ClassTable() : c() {
    for (unsigned b = 0; b < 256; ++b) c[b] = class_of(b);
  }
};
constexpr ClassTable kClasses;

inline bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The writers below store through a cursor into room the caller made: at
// most kMaxOutPerByte bytes for every byte of input.
inline char* put_replacement(char* d) {
  std::memcpy(d, kReplacement, 3);
  return d + 3;
}

inline char* put_kana(char* d, unsigned b) {
  const uint32_t u = 0xFF61u + (b - 0xA1u);
  d[0] = static_cast<char>(0xE0 | (u >> 12));
  d[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  d[2] = static_cast<char>(0x80 | (u & 0x3F));
  return d + 3;
}

// UTF-8 of each pair, filled on first use: the length in the top byte and
// the bytes below it; kUnmapped for a pair without a Unicode form.
constexpr uint32_t kUnmapped = 0xFF000000u;
uint32_t pair_utf8[0x10000];

uint32_t encode_pair(unsigned lead, unsigned trail) {
  uint32_t u = platform::sjis_pair_to_unicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
  // Characters of CP932 all lie in the Basic Multilingual Plane; control
  // characters would need escaping and are no pair's meaning.
  if (u < 0x20 || u > 0xFFFF || (u >= 0xD800 && u <= 0xDFFF)) return kUnmapped;
  if (u < 0x80) return 1u << 24 | u;
  if (u < 0x800) return 2u << 24 | (0xC0 | (u >> 6)) << 8 | (0x80 | (u & 0x3F));
  return 3u << 24 | (0xE0 | (u >> 12)) << 16 | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F));
}

inline uint32_t utf8_of_pair(unsigned lead, unsigned trail) {
  uint32_t& slot = pair_utf8[lead << 8 | trail];
  if (slot == 0) slot = encode_pair(lead, trail);
  return slot;
}

char* put_escape(char* d, unsigned b) {
  static const char kHex[] = "0123456789abcdef";
  d[0] = '\\';
  switch (b) {
    case '"': d[1] = '"'; return d + 2;
    case '\\': d[1] = '\\'; return d + 2;
    case '\n': d[1] = 'n'; return d + 2;
    case '\t': d[1] = 't'; return d + 2;
    case '\r': d[1] = 'r'; return d + 2;
    case '\b': d[1] = 'b'; return d + 2;
    case '\f': d[1] = 'f'; return d + 2;
    default:
      d[1] = 'u';
      d[2] = '0';
      d[3] = '0';
      d[4] = kHex[b >> 4];
      d[5] = kHex[b & 15];
      return d + 6;
  }
}

// Puts the pair, or what stands for it; used is the bytes it took (2, or 1
// when the trail byte is to be read again on its own).
[[gnu::always_inline]] inline char* put_pair(char* d, unsigned lead, unsigned trail, size_t& used) {
  used = 1;
  if (!is_trail(trail)) return put_replacement(d);
  const uint32_t e = utf8_of_pair(lead, trail);
  if (e == kUnmapped) {
    if (trail >= 0x80) used = 2;
    return put_replacement(d);
  }
  used = 2;
  const size_t len = e >> 24;
  if (len == 3) {
    d[0] = static_cast<char>(e >> 16);
    d[1] = static_cast<char>(e >> 8);
    d[2] = static_cast<char>(e);
  } else if (len == 2) {
    d[0] = static_cast<char>(e >> 8);
    d[1] = static_cast<char>(e);
  } else {
    d[0] = static_cast<char>(e);
  }
  return d + len;
}

}  // namespace

char* put_json_sjis(char* d, const char* text, size_t n, SjisCarry& carry) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  size_t used;
  if (carry.lead >= 0 && n > 0) {
    const unsigned lead = static_cast<unsigned>(carry.lead);
    carry.lead = -1;
    d = put_pair(d, lead, p[0], used);
    if (used == 2) i = 1;
  }
  while (i < n) {
    const unsigned b = p[i];
    switch (kClasses.c[b]) {
      case kCopy:
        *d++ = static_cast<char>(b);
        ++i;
        break;
      case kEscape:
        d = put_escape(d, b);
        ++i;
        break;
      case kLead:
        if (i + 1 == n) {
          carry.lead = static_cast<int>(b);
          return d;
        }
        d = put_pair(d, b, p[i + 1], used);
        i += used;
        break;
      case kKana:
        d = put_kana(d, b);
        ++i;
        break;
      case kInvalid:
        d = put_replacement(d);
        ++i;
        break;
    }
  }
  return d;
}

char* finish_json_sjis(char* d, SjisCarry& carry) {
  if (carry.lead >= 0) d = put_replacement(d);
  carry.lead = -1;
  return d;
}

void append_json_string(std::string& out, const char* text, size_t n) {
  SjisCarry carry;
  const size_t old = out.size();
  out.resize(old + 2 + kMaxOutPerByte * (n + 1));
  char* const start = &out[old];
  char* d = start;
  *d++ = '"';
  d = put_json_sjis(d, text, n, carry);
  d = finish_json_sjis(d, carry);
  *d++ = '"';
  out.resize(old + static_cast<size_t>(d - start));
}
