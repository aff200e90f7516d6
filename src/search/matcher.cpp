#include "search/matcher.h"

#include <cstring>
#include <initializer_list>

namespace search {

namespace {

inline bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Half-width katakana 0xA1 … 0xDF as their full-width characters.
constexpr uint16_t kHalfWidthKana[0xDF - 0xA1 + 1] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,  // ｡ ｢ ｣ ､ ･ ｦ ｧ ｨ
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,  // ｩ ｪ ｫ ｬ ｭ ｮ ｯ ｰ
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,  // ｱ ｲ ｳ ｴ ｵ ｶ ｷ ｸ
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,  // ｹ ｺ ｻ ｼ ｽ ｾ ｿ ﾀ
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,  // ﾁ ﾂ ﾃ ﾄ ﾅ ﾆ ﾇ ﾈ
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,  // ﾉ ﾊ ﾋ ﾌ ﾍ ﾎ ﾏ ﾐ
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,  // ﾑ ﾒ ﾓ ﾔ ﾕ ﾖ ﾗ ﾘ
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,          // ﾙ ﾚ ﾛ ﾜ ﾝ ﾞ ﾟ
};
constexpr uint8_t kVoicedMark = 0xDE;      // ﾞ
constexpr uint8_t kSemiVoicedMark = 0xDF;  // ﾟ

// Full-width symbols with lead byte 0x81 as their ASCII forms (0: none).
struct SymbolTable {
  char ascii[256] = {};
  SymbolTable() {
    const char* const kPairs =
        "\x40 \x43,\x44.\x46:\x47;\x48?\x49!\x4D`\x4F^\x51_\x5E/\x5F\\\x60~\x62|\x69(\x6A)\x6D[\x6E]\x6F{\x70}"
        "\x7B+\x7C-\x81=\x83<\x84>\x90$\x93%\x94#\x95&\x96*\x97@";
    for (const char* p = kPairs; p[0] != 0; p += 2) ascii[static_cast<uint8_t>(p[0])] = p[1];
  }
};
const SymbolTable kSymbols;

inline uint16_t upper_ascii(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint16_t>(b - 0x20) : b; }

// The codes that stand for the same character as a lower code, as the C
// library's CP932 conversion reads them, written at build time
// (make_cp932_table): kFoldRowOfLead and kFoldRows.
#include "cp932_fold.inc"

inline uint16_t fold_pair(uint8_t lead, uint8_t trail) {
  // One character, one code: the lowest of its codes (Ⅱ of the IBM
  // extensions as that of NEC row 13, 髙 of rows FA … FC as that of row EE).
  const int row = kFoldRowOfLead[lead];
  if (row >= 0) {
    const uint16_t lowest = kFoldRows[row][trail - 0x40];
    if (lowest != 0) {
      lead = static_cast<uint8_t>(lowest >> 8);
      trail = static_cast<uint8_t>(lowest);
    }
  }
  if (lead == 0x81) {
    char a = kSymbols.ascii[trail];
    if (a != 0) return static_cast<uint8_t>(a);
  } else if (lead == 0x82) {
    if (trail >= 0x4F && trail <= 0x58) return static_cast<uint16_t>('0' + (trail - 0x4F));
    if (trail >= 0x60 && trail <= 0x79) return static_cast<uint16_t>('A' + (trail - 0x60));
    if (trail >= 0x81 && trail <= 0x9A) return static_cast<uint16_t>('A' + (trail - 0x81));
  } else if (lead == 0xEE) {
    // The full-width apostrophe and quotation mark of the extension rows
    // (their codes in row FA fold onto these).
    if (trail == 0xFB) return '\'';
    if (trail == 0xFC) return '"';
  }
  return static_cast<uint16_t>(lead << 8 | trail);
}

// The voiced (mark ﾞ) or semi-voiced (ﾟ) form of a half-width kana, 0 when
// it has none.
inline uint16_t voiced(uint8_t kana, uint8_t mark) {
  uint16_t full = kHalfWidthKana[kana - 0xA1];
  if (mark == kVoicedMark) {
    if (kana == 0xB3) return 0x8394;                     // ｳﾞ: ヴ
    if (kana >= 0xB6 && kana <= 0xC4) return full + 1;  // ｶﾞ … ﾄﾞ
    if (kana >= 0xCA && kana <= 0xCE) return full + 1;  // ﾊﾞ … ﾎﾞ
  } else if (kana >= 0xCA && kana <= 0xCE) {
    return full + 2;  // ﾊﾟ … ﾎﾟ
  }
  return 0;
}

// How often a form turns up in Japanese conference text, roughly: the quick
// pass looks for the character whose forms are rarest. A single byte is
// mostly more common than a given pair.
int commonness(const Anchor& a) {
  const uint8_t b = a.last;
  if (a.pair) return 4;
  if (b == ' ') return 60;
  if (b >= 'a' && b <= 'z') return 8;
  if (b >= '0' && b <= '9') return 5;
  return 2;
}

// Every form of the folded character unit; false when there are more than
// four.
bool anchor_forms(uint16_t unit, Anchor* out, int& count) {
  count = 0;
  auto add_form = [&](Anchor a) {
    for (int k = 0; k < count; ++k) {
      if (out[k].pair == a.pair && out[k].last == a.last && out[k].before == a.before) return true;
    }
    if (count == 4) return false;
    out[count++] = a;
    return true;
  };
  auto add = [&](uint8_t b) { return add_form(Anchor{0, b, false}); };
  uint8_t one[1];
  uint16_t u = 0;
  for (int b = 0; b < 256; ++b) {
    one[0] = static_cast<uint8_t>(b);
    fold_char(one, one + 1, u);
    if (u == unit && !add(static_cast<uint8_t>(b))) return false;
  }
  // Voiced half-width kana end in their mark.
  for (int kana = 0xA1; kana <= 0xDF; ++kana) {
    for (uint8_t mark : {kVoicedMark, kSemiVoicedMark}) {
      if (voiced(static_cast<uint8_t>(kana), mark) == unit &&
          !add_form(Anchor{static_cast<uint8_t>(kana), mark, true}))
        return false;
    }
  }
  // Double-byte forms: only a lead byte of the unit's own row or a row that
  // folds can give it, but every row is looked at; this runs once per search.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!is_trail(static_cast<uint8_t>(trail))) continue;
      if (fold_pair(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)) == unit &&
          !add_form(Anchor{static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), true}))
        return false;
    }
  }
  return true;
}

// Bytes the quick pass stops at anyway (line ends, carriage returns, the end
// of the file): an anchor among them would be missed.
bool is_stop_byte(uint8_t b) { return b == '\n' || b == '\r' || b == 0x1A || b == 0; }

}  // namespace

// The folding itself, inlined into the loops of this file.
__attribute__((always_inline)) inline size_t fold(const uint8_t* p, const uint8_t* end, uint16_t& unit) {
  uint8_t b = p[0];
  if (b < 0x80) {
    unit = upper_ascii(b);
    return 1;
  }
  if (b >= 0xA1 && b <= 0xDF) {
    if (p + 1 < end && (p[1] == kVoicedMark || p[1] == kSemiVoicedMark)) {
      uint16_t v = voiced(b, p[1]);
      if (v != 0) {
        unit = v;
        return 2;
      }
    }
    unit = kHalfWidthKana[b - 0xA1];
    return 1;
  }
  if (is_lead(b) && p + 1 < end && is_trail(p[1])) {
    unit = fold_pair(b, p[1]);
    return 2;
  }
  unit = b;  // a lone lead byte or an unused code: itself
  return 1;
}

size_t fold_char(const uint8_t* p, const uint8_t* end, uint16_t& unit) { return fold(p, end, unit); }

bool compile_needle(const char* text, size_t n, Needle& out, bool with_anchors) {
  out = Needle{};
  if (n > static_cast<size_t>(kMaxTextBytes)) n = kMaxTextBytes;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + n;
  while (p < end) {
    uint16_t unit = 0;
    p += fold_char(p, end, unit);
    out.units[out.count++] = unit;
  }
  if (out.count == 0) return false;
  if (!with_anchors) return true;

  // The quick pass anchors on the character whose forms are rarest, or
  // better, on two characters in a row: a pair of characters is much rarer
  // than either of them.
  struct Forms {
    Anchor forms[4];
    int count = 0;
    bool ok = false;  // at most four forms
    int score = 0;
  };
  Forms cur, next;
  auto forms_of = [&](int k, Forms& f) {
    f = Forms{};
    f.ok = anchor_forms(out.units[k], f.forms, f.count) && f.count > 0;
    for (int j = 0; j < f.count; ++j) f.score += commonness(f.forms[j]);
  };
  constexpr long kAlone = 100;  // an anchor without a next character
  long best_score = -1;
  forms_of(0, cur);
  for (int k = 0; k < out.count; ++k) {
    if (k + 1 < out.count) forms_of(k + 1, next);
    const Forms here = cur;
    if (k + 1 < out.count) cur = next;
    if (!here.ok) continue;
    bool usable = true;
    for (int j = 0; j < here.count; ++j) {
      const Anchor& a = here.forms[j];
      if (is_stop_byte(a.last) || (a.pair && is_stop_byte(a.before))) usable = false;
    }
    if (!usable) continue;
    const bool with_next = k + 1 < out.count && next.ok;
    const long score = static_cast<long>(here.score) * (with_next ? next.score : kAlone);
    if (best_score >= 0 && score >= best_score) continue;
    best_score = score;
    for (int j = 0; j < here.count; ++j) out.anchors[j] = here.forms[j];
    out.anchor_count = here.count;
    out.anchor_unit = k;
    out.next_count = with_next ? next.count : 0;
    for (int j = 0; j < out.next_count; ++j) out.next[j] = next.forms[j];
  }
  return true;
}

size_t match_at(const Needle& needle, const uint8_t* p, const uint8_t* end) { return match_rest_at(needle, 0, p, end); }

size_t match_rest_at(const Needle& needle, int first, const uint8_t* p, const uint8_t* end) {
  const uint8_t* q = p;
  for (int k = first; k < needle.count; ++k) {
    if (q >= end) return 0;
    uint16_t unit = 0;
    q += fold(q, end, unit);
    if (unit != needle.units[k]) return 0;
  }
  return static_cast<size_t>(q - p);
}

bool find_in_line(const Needle& needle, const char* line, size_t n, size_t& start, size_t& length) {
  if (needle.count == 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(line);
  const uint8_t* end = p + n;
  const uint16_t first = needle.units[0];
  for (const uint8_t* s = p; s < end;) {
    uint16_t unit = 0;
    size_t step = fold(s, end, unit);
    if (unit == first) {
      size_t len = match_at(needle, s, end);
      if (len > 0) {
        start = static_cast<size_t>(s - p);
        length = len;
        return true;
      }
    }
    s += step;
  }
  return false;
}

int find_all_in_line(const Needle& needle, const char* line, size_t n, MatchSpan* out, int max) {
  if (needle.count == 0 || max <= 0) return 0;
  if (n > 255) n = 255;
  const auto* p = reinterpret_cast<const uint8_t*>(line);
  const uint8_t* end = p + n;
  int found = 0;
  for (const uint8_t* s = p; s < end && found < max;) {
    size_t len = match_at(needle, s, end);
    if (len > 0) {
      out[found++] = MatchSpan{static_cast<uint8_t>(s - p), static_cast<uint8_t>(len)};
      s += len;
    } else {
      uint16_t unit = 0;
      s += fold(s, end, unit);
    }
  }
  return found;
}

}  // namespace search
