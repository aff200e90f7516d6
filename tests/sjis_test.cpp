// Shift_JIS (CP932) to Unicode for the screen, and to the locale's
// characters for the error stream.
#include "platform/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace {

// Checks how Shift_JIS bytes turn into code points, with 0 standing for no character, and how
// whole texts turn into the locale's encoding, next to the locale hint and the UTF-8 decoder.
// Pairs are first tried on a small table of chosen edges, then on all 65536 combinations against
// iconv. The tests that depend on a locale go through a fixture, because setlocale changes the
// whole process; its destructor puts "C" back.
TEST(Sjis, PairsConvertAsCp932) {
  struct Case {
    uint8_t lead, trail;
    uint32_t unicode;
    const char* what;
  };
  const Case cases[] = {
      {0x82, 0xA0, 0x3042, "hiragana a"},
      {0x88, 0x9F, 0x4E9C, "first kanji of level 1"},
      {0x9F, 0xFC, 0x6ECC, "last lead byte of the first range"},
      {0xE0, 0x40, 0x6F3E, "first lead byte of the second range"},
      {0x81, 0x40, 0x3000, "ideographic space"},
      {0x87, 0x40, 0x2460, "circled one, an NEC extension"},
      {0x87, 0x90, 0x2252, "NEC row 13 symbol"},
      {0xFA, 0x40, 0x2170, "IBM extension small roman one"},
      {0xED, 0x40, 0x7E8A, "NEC-selected IBM extension"},
      {0x81, 0x9C, 0x25CF, "black circle"},
      {0x81, 0xA6, 0x203B, "reference mark"},
      {0x81, 0x9F, 0x25C6, "black diamond"},
      {0x83, 0xBF, 0x03B1, "Greek alpha"},
      {0x84, 0xA1, 0x250C, "box drawing"},
      {0x81, 0x5F, 0xFF3C, "fullwidth reverse solidus"},
      {0x81, 0x60, 0xFF5E, "wave dash as CP932 has it"},
      {0x85, 0x40, 0, "unassigned row"},
      {0xEB, 0x40, 0, "unassigned lead byte"},
      {0x82, 0x20, 0, "a blank is no second half"},
      {0x82, 0x7F, 0, "DEL is no second half"},
      {0x41, 0x42, 0, "not a lead byte"},
      {0xA1, 0xA2, 0, "half-width katakana are single bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::sjis_pair_to_unicode(c.lead, c.trail), c.unicode) << c.what;
    // Asked again, from the cache.
    EXPECT_EQ(platform::sjis_pair_to_unicode(c.lead, c.trail), c.unicode) << c.what;
  }
}

// The table the program looks pairs up in against the C library's own CP932
// conversion, for every pair of bytes: one character from both bytes, or none.
TEST(Sjis, EveryPairAsTheCLibraryConvertsIt) {
  iconv_t cd = iconv_open("WCHAR_T", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int characters = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      // Stays 0 unless the first byte can lead a pair. Without this test iconv would read 0x41
      // 0x42 as the two characters A and B, which is no pair at all.
      uint32_t expected = 0;
      if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char* ip = in;
        size_t il = 2;
        wchar_t wc = 0;
        // iconv writes the character straight into wc, so ol falls to 0 exactly when one whole
        // wchar_t has been written.
        char* op = reinterpret_cast<char*>(&wc);
        size_t ol = sizeof wc;
        // The call with null buffers puts the descriptor back in its initial state, so a pair that
        // failed has no effect on the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // All three conditions are needed: no error, both input bytes used, and wc filled. 0x82
        // 0x20 fails the first one, and expected stays 0.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 && ol == 0)
          expected = static_cast<uint32_t>(wc);
      }
      uint32_t got = platform::sjis_pair_to_unicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      // The first difference ends the test, since a wrong table could otherwise report thousands.
      // The early return passes by the iconv_close below, so the descriptor is closed here too.
      if (got != expected) {
        ADD_FAILURE() << std::hex << lead << " " << trail << ": " << got << " where the C library gives " << expected;
        iconv_close(cd);
        return;
      }
      if (got != 0) ++characters;
    }
  }
  iconv_close(cd);
  // Guards against agreement on nothing: if both sides gave 0 for each pair, the loop alone would
  // pass.
  EXPECT_GT(characters, 7000) << "the pairs with a character";
}

TEST(Sjis, SingleBytes) {
  struct Case {
    uint8_t byte;
    uint32_t unicode;
  };
  // Half-width katakana lie at a fixed distance of 0xFEC0: 0xA1 gives 0xFF61 and 0xDF gives
  // 0xFF9F. The bytes just outside that range, 0xA0 and 0xFD among them, give 0, and so do control
  // bytes, the tab included.
  const Case cases[] = {
      {'A', 'A'}, {' ', ' '}, {'~', '~'}, {0xA1, 0xFF61}, {0xB1, 0xFF71}, {0xDF, 0xFF9F}, {0x1B, 0}, {0x09, 0},
      {0x00, 0},  {0x7F, 0},  {0x80, 0},  {0xA0, 0},      {0xFD, 0},      {0xFF, 0},      {0x88, 0},  // a lead byte on
                                                                                                      // its own
  };
  // int{} makes a failure print the byte as a number; a uint8_t would be streamed as a raw
  // character.
  for (const Case& c : cases) EXPECT_EQ(platform::sjis_single_to_unicode(c.byte), c.unicode) << int{c.byte};
}

class InLocale : public ::testing::Test {
 protected:
  ~InLocale() override { std::setlocale(LC_ALL, "C"); }
  void use(const char* name) { ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name; }
  // The length is passed along, so a zero byte inside the text is converted and does not end it.
  static std::string to_locale(const std::string& sjis) { return platform::sjis_to_locale(sjis.data(), sjis.size()); }
};

TEST_F(InLocale, ErrorTextsInUtf8) {
  use("C.UTF-8");
  struct Case {
    std::string sjis;
    std::string expected;
    const char* what;
  };
  // What cannot be shown becomes one '?' per byte, so the unmapped pair 0x85 0x40 gives two. Tab
  // and line feed pass here although the single-byte lookup gives 0 for a tab. After the cut lead
  // byte 0x88 only that byte is replaced, and the line feed is read on its own.
  const Case cases[] = {
      {"\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n", "メモリが足りません\n",
       "kana and kanji"},
      {"File does not exist.\n", "File does not exist.\n", "ASCII as it is"},
      {"\x87\x40\t\xB1\xB2", "①\tｱｲ", "NEC extension, tab, half-width katakana"},
      {"a\x1B]2;title\x07z", "a?]2;title?z", "control bytes never pass"},
      {"cut \x88\n", "cut ?\n", "a cut lead byte leaves the line feed"},
      {"\x85\x40|\x80|\xFD", "??|?|?", "unmapped codes"},
      {std::string("x\0y", 3), "x?y", "a zero byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_locale(c.sjis), c.expected) << c.what;
}

TEST_F(InLocale, ErrorTextsInAsciiShowWhatTheyCan) {
  use("C");
  // Two kanji of two bytes each become four question marks, so the text keeps its length in bytes.
  EXPECT_EQ(to_locale("ok \x8A\xBF\x8E\x9A\n"), "ok ????\n");
}

// The hint at the end names the character set that cannot show Japanese and
// suggests a UTF-8 locale; a locale that shows Japanese gets none.
TEST_F(InLocale, LocaleHintOnlyWhereJapaneseCannotShow) {
  use("C");
  const std::string hint = platform::locale_hint();
  // This is the name glibc gives the character set of the "C" locale.
  EXPECT_NE(hint.find("ANSI_X3.4-1968"), std::string::npos) << hint;
  EXPECT_NE(hint.find("UTF-8"), std::string::npos) << hint;
  // Must stop the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(hint.empty());
  EXPECT_EQ(hint.back(), '\n');
  EXPECT_EQ(hint.find('\n'), hint.size() - 1) << "one line";
  use("POSIX");
  EXPECT_FALSE(platform::locale_hint().empty());
  use("C.UTF-8");
  EXPECT_EQ(platform::locale_hint(), "");
  // A Latin-1 locale has letters but no kana: the hint names it, where the
  // system has one.
  if (std::setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr) {
    EXPECT_NE(platform::locale_hint().find("ISO-8859-1"), std::string::npos);
  }
}

TEST(Utf8, DecodesCodePointsAndMarksInvalidBytes) {
  uint32_t out[8];
  const std::string text = "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\xFFz";
  size_t n = platform::utf8_decode(text.data(), text.size(), out, 8);
  // Twelve bytes make six entries: sequences of one, two, three and four bytes, then the invalid
  // 0xFF as a 0, then z. Decoding goes on right after the bad byte.
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0xE9u);
  EXPECT_EQ(out[2], 0x6F22u);
  EXPECT_EQ(out[3], 0x1F600u);
  EXPECT_EQ(out[4], 0u);
  EXPECT_EQ(out[5], 'z');
  // A sequence cut at the end, and the room of out respected.
  EXPECT_EQ(platform::utf8_decode("\xE6\xBC", 2, out, 8), 2u);
  // Both bytes of the cut sequence count as invalid by themselves, which is why two entries come
  // back and not one.
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(platform::utf8_decode("abcdef", 6, out, 3), 3u);
}

}  // namespace
