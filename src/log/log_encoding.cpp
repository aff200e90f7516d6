#include "log/log_encoding.h"

#include <cstring>

#include "log/log_format.h"
#include "platform/text_stream.h"

namespace {

// Fewer characters of the other encoding than this prove nothing: a few
// Shift_JIS bytes may happen to form them.
constexpr int kForeignChars = 4;

bool in(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// The bytes of the valid UTF-8 character at p (n bytes left): its length, 0
// when it is none, and n itself when it is valid but cut at the end.
size_t utf8_char(const unsigned char* p, size_t n) {
  const unsigned char b = p[0];
  size_t len = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (in(b, 0xC2, 0xDF)) {
    len = 2;
  } else if (in(b, 0xE0, 0xEF)) {
    len = 3;
    if (b == 0xE0) low = 0xA0;  // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (in(b, 0xF0, 0xF4)) {
    len = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (k >= n) return n;
    if (!in(p[k], k == 1 ? low : 0x80, k == 1 ? high : 0xBF)) return 0;
  }
  return len;
}

// The same for EUC-JP: two bytes of 0xA1…0xFE, half-width katakana after
// 0x8E, and the supplementary kanji after 0x8F.
size_t euc_char(const unsigned char* p, size_t n) {
  const unsigned char b = p[0];
  size_t len = b == 0x8F ? 3 : (b == 0x8E || in(b, 0xA1, 0xFE)) ? 2 : 0;
  if (len == 0) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (k >= n) return n;
    if (!(b == 0x8E ? in(p[k], 0xA1, 0xDF) : in(p[k], 0xA1, 0xFE))) return 0;
  }
  return len;
}

// The characters above ASCII when every byte above 0x7F is part of one,
// else -1.
int count_chars(const unsigned char* p, size_t n, size_t (*char_at)(const unsigned char*, size_t)) {
  int count = 0;
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = char_at(p + i, n - i);
    if (len == 0) return -1;
    ++count;
    i += len;
  }
  return count;
}

}  // namespace

LogEncoding guess_log_encoding(const unsigned char* data, size_t n) {
  if (count_chars(data, n, utf8_char) >= kForeignChars) return LogEncoding::utf8;
  if (count_chars(data, n, euc_char) >= kForeignChars) return LogEncoding::euc_jp;
  return LogEncoding::shift_jis;
}

LogEncoding log_encoding(const TextStream& log) {
  unsigned char sample[kEncodingSample];
  const long got = text_read_at(log, 0, sample, sizeof sample);
  if (got <= 0) return LogEncoding::shift_jis;
  const void* end = std::memchr(sample, kCtrlZByte, static_cast<size_t>(got));
  const size_t n = end != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(end) - sample)
                                  : static_cast<size_t>(got);
  return guess_log_encoding(sample, n);
}
