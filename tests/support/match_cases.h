// The matching cases that every search holds to: the list's search, the
// reader's and the archive's.
#pragma once

#include <string>
#include <vector>

#include "support/scenario.h"

namespace testing_support {

struct MatchCase {
  const char* what;
  std::string text;  // Shift_JIS
  std::string line;  // Shift_JIS
  bool found;
  int start = -1;  // byte offset of the first match, when found
};

inline std::vector<MatchCase> match_cases() {
  return {
      {"plain ASCII", "modem", "a modem here", true, 2},
      {"ASCII either case", "MoDeM", "a mODEm here", true, 2},
      {"full-width lower to ASCII", sjis("ｍｏｄｅｍ"), "MODEM", true, 0},
      {"full-width upper to full-width lower", sjis("ＭＯＤＥＭ"), sjis("ｍｏｄｅｍ"), true, 0},
      {"ASCII to full-width", "modem", sjis("新しいＭＯＤＥＭ"), true, 6},
      {"full-width digits", "9600", sjis("速度は９６００です"), true, 6},
      {"full-width symbols", "(a+b)", sjis("（ａ＋ｂ）"), true, 0},
      {"ideographic space and blank", "a b", sjis("ａ　ｂ"), true, 0},
      {"half-width to full-width katakana", sjis("ﾓﾃﾞﾑ"), sjis("新しいモデム"), true, 6},
      {"full-width to half-width with voiced mark", sjis("モデム"), sjis("ﾓﾃﾞﾑ"), true, 0},
      {"semi-voiced mark", sjis("パソコン"), sjis("ﾊﾟｿｺﾝ"), true, 0},
      {"voiced u", sjis("ヴ"), sjis("ｳﾞｨ"), true, 0},
      {"prolonged sound mark", sjis("ー"), sjis("ｰ"), true, 0},
      {"unvoiced kana does not match the voiced half-width pair", sjis("テ"), sjis("ﾃﾞ"), false},
      {"voiced kana does not match unvoiced", sjis("デ"), sjis("テ"), false},
      {"hiragana and katakana stay distinct", sjis("もでむ"), sjis("モデム"), false},
      {"katakana and hiragana stay distinct", sjis("ア"), sjis("あ"), false},
      {"never on a trail byte", "A", sjis("ア"), false},  // ア is 0x83 0x41
      {"after a trail byte-like pair", "A", sjis("アA"), true, 2},
      {"never across a character boundary", "@", sjis("　"), false},  // 0x81 0x40
      {"a match at the line's end", "end", "the end", true, 4},
      {"a match at the line's start", "the", "the end", true, 0},
      {"a text longer than the line", "longer text", "longer", false},
      {"a double-byte text in kanji", sjis("漢字"), sjis("漢字コード"), true, 0},
      {"kanji differ", sjis("漢字"), sjis("感じ"), false},
      {"a lone lead byte at the line's end matches nothing", "\x83", "abc\x83", true, 3},
      {"a lead byte in the text is not the lead of a pair in the line", "\x83", sjis("ア"), false},
      {"control bytes match themselves", "\t", "a\tb", true, 1},
      // One character under two or three CP932 codes: the NEC-selected IBM
      // extensions (rows ED, EE), the IBM extensions (FA … FC), the NEC
      // special characters (row 13, lead 87) and JIS X 0208 itself.
      {"a kanji in the NEC-selected and the IBM extensions", "\xEE\xE0", "x\xFB\xFC", true, 1},  // 髙
      {"the same the other way round", "\xFB\xFC", "\xEE\xE0", true, 0},
      {"a Roman numeral of NEC row 13 and of the IBM extensions", "\x87\x55", "\xFA\x4B", true, 0},  // Ⅱ
      {"a small Roman numeral in both extension blocks", "\xFA\x40", "\xEE\xEF", true, 0},            // ⅰ
      {"a symbol of JIS X 0208 in NEC row 13 and the IBM extensions", "\x81\xE6", "\x87\x9A\xFA\x5B", true, 0},  // ∵
      {"the not sign in all three", "\xEE\xF9", "a\x81\xCA", true, 1},  // ¬
      {"a kanji of the extensions in a text of several", "\x90\x56\xFB\xFC", "\x90\x56\xEE\xE0", true, 0},  // 新髙
      {"neighbouring codes stay apart", "\xEE\xE0", "\xFB\xFB", false},
  };
}

}  // namespace testing_support
