#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "platform/grid_console.h"

namespace platform {

namespace {

// Each pair's character as the C library converts it from CP932, written at
// build time (make_cp932_table): a row for each lead byte, 0x81 … 0x9F then
// 0xE0 … 0xFC, a column for each second byte, 0x40 … 0xFC but 0x7F.
const uint16_t kCp932[60][188] = {
#include "cp932_table.inc"
};

bool usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// One character (n bytes at in) through cd into out; the bytes it became, or 0
// when it does not convert whole or becomes more than out_size bytes.
size_t convert_one(iconv_t cd, const char* in, size_t n, char* out, size_t out_size) {
  if (!usable(cd) || n > 4) return 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char src[4];
  std::memcpy(src, in, n);
  char* ip = src;
  size_t il = n;
  char dst[16];
  char* op = dst;
  size_t ol = sizeof dst;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  size_t got = sizeof dst - ol;
  if (got == 0 || got > out_size) return 0;
  std::memcpy(out, dst, got);
  return got;
}

}  // namespace

uint32_t sjis_pair_to_unicode(uint8_t lead, uint8_t trail) {
  if (!is_lead_byte(lead) || !is_trail_byte(trail)) return 0;
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  const int column = trail - 0x40 - (trail > 0x7F ? 1 : 0);
  return kCp932[row][column];
}

uint32_t sjis_single_to_unicode(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return b;
  if (b >= 0xA1 && b <= 0xDF) return 0xFF61u + (b - 0xA1u);
  return 0;
}

std::string sjis_to_locale(const char* text, size_t n) {
  std::string out;
  iconv_t cd = iconv_open(nl_langinfo(CODESET), "CP932");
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
    char dst[16];
    size_t got = b >= 0x80 ? convert_one(cd, text + i, len, dst, sizeof dst) : 0;
    if (got > 0) {
      out.append(dst, got);
    } else {
      out.append(len, '?');
    }
    i += len - 1;
  }
  if (usable(cd)) iconv_close(cd);
  return out;
}

bool locale_to_sjis(const char* text, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open("UTF-32LE", nl_langinfo(CODESET));
  if (!usable(cd)) return false;
  char* ip = const_cast<char*>(text);
  size_t il = std::strlen(text);
  bool ok = true;
  while (il > 0 && ok) {
    char wide[256];
    char* op = wide;
    size_t ol = sizeof wide;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    // A full output buffer only means another round.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
    for (const char* w = wide; w + 4 <= op && ok; w += 4) {
      const auto* u = reinterpret_cast<const unsigned char*>(w);
      const uint32_t cp = u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
      char form[2];
      const int n = unicode_to_sjis(cp, form);
      if (n == 0) ok = false;
      out.append(form, static_cast<size_t>(n));
    }
  }
  iconv_close(cd);
  return ok;
}

std::string locale_hint() {
  const char* codeset = nl_langinfo(CODESET);
  iconv_t cd = iconv_open(codeset, "CP932");
  bool shows = false;
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    // Kana and a kanji: a character set that has them shows the logs' text.
    const char src[] = "\x82\xA0\x83\x41\x8A\xBF";
    char dst[32];
    char* ip = const_cast<char*>(src);
    size_t il = sizeof src - 1;
    char* op = dst;
    size_t ol = sizeof dst;
    shows = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    iconv_close(cd);
  }
  if (shows) return std::string();
  return std::string("veldis: the locale's character set ") + (codeset != nullptr && *codeset ? codeset : "(none)") +
         " cannot show Japanese text (shown as '?'); use a UTF-8 locale, for example LANG=C.UTF-8\n";
}

size_t utf8_length(const char* s, size_t n) {
  if (n == 0) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  uint8_t b = p[0];
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

size_t utf8_decode(const char* text, size_t n, uint32_t* out, size_t out_size) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t count = 0;
  for (size_t i = 0; i < n && count < out_size;) {
    size_t len = utf8_length(text + i, n - i);
    uint32_t cp = 0;
    if (len > 0) {
      uint8_t b = p[i];
      cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (p[i + k] & 0x3F);
    }
    out[count++] = cp;
    i += len > 0 ? len : 1;
  }
  return count;
}

size_t file_name_to_sjis(const char* name, char* out, size_t size) {
  if (size == 0) return 0;
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  size_t left = std::strlen(name);
  size_t used = 0;
  while (*p != 0) {
    size_t len = utf8_length(reinterpret_cast<const char*>(p), left);
    char bytes[2] = {'?', 0};
    size_t n = 1;
    if (len == 1) {
      if (*p >= 0x20 && *p < 0x7F) bytes[0] = static_cast<char>(*p);
    } else if (len > 1) {
      size_t got = convert_one(cd, reinterpret_cast<const char*>(p), len, bytes, sizeof bytes);
      if (got > 0) n = got;
    }
    if (used + n + 1 > size) break;
    std::memcpy(out + used, bytes, n);
    used += n;
    size_t step = len > 0 ? len : 1;
    p += step;
    left -= step;
  }
  out[used] = 0;
  return used;
}

int unicode_to_sjis(uint32_t cp, char out[2]) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  static iconv_t cd = iconv_open("CP932", "UTF-32LE");
  const char src[4] = {static_cast<char>(cp), static_cast<char>(cp >> 8), static_cast<char>(cp >> 16),
                       static_cast<char>(cp >> 24)};
  char dst[2];
  size_t got = convert_one(cd, src, sizeof src, dst, sizeof dst);
  if (got == 0) return 0;
  const auto lead = static_cast<uint8_t>(dst[0]);
  uint32_t back = got == 2 ? sjis_pair_to_unicode(lead, static_cast<uint8_t>(dst[1])) : sjis_single_to_unicode(lead);
  if (back != cp) return 0;
  std::memcpy(out, dst, got);
  return static_cast<int>(got);
}

}  // namespace platform
