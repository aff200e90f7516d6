// The searches over Shift_JIS byte strings: a match starts on a character,
// never on the trail byte of a double-byte one.
#include "frame/byte_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "frame/console.h"

namespace {

// The search as the format describes it: a compare at every character start.
const char* find_by_characters(const char* text, const char* needle) {
  size_t n = std::strlen(needle);
  for (const char* p = text;; ) {
    if (std::strncmp(p, needle, n) == 0) return p;
    if (*p == 0) return nullptr;
    p += is_lead_byte(static_cast<uint8_t>(*p)) && p[1] != 0 ? 2 : 1;
  }
}

struct Case {
  const char* what;
  std::string text;
  const char* needle;
  long at;  // -1: not found
};

TEST(ByteText, DoubleByteSearchStartsOnCharacters) {
  const Case cases[] = {
      {"at the start", " -> <ABC>", " -> <", 0},
      {"after double-byte characters", "\x82\xA0\x82\xA2 -> <X", " -> <", 4},
      {"a trail byte that looks like the needle is stepped over", "\x82\x61" "a", "a", 2},
      {"only inside a character: none", "\x82\x61", "a", -1},
      {"a lead byte at the very end stands alone", "ab\x82", "\x82", 2},
      {"a match that starts on a trail byte, then a real one", "\x82( (", "(", 3},
      {"the plain bytes are there, never on a character start", "\x8A\x3C\x8A\x3C", "<", -1},
      {"empty needle: the text itself", "abc", "", 0},
      {"empty text", "", "x", -1},
      {"needle longer than the text", "-> ", " -> <", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* found = find_dbcs(c.text.c_str(), c.needle);
    EXPECT_EQ(found == nullptr ? -1 : found - c.text.c_str(), c.at);
    EXPECT_EQ(found, find_by_characters(c.text.c_str(), c.needle));
  }
}

// Random lines of lead, trail and mark bytes: the search and its one-byte
// form agree with the walk over characters everywhere.
TEST(ByteText, DoubleByteSearchAgreesWithTheWalkOnRandomLines) {
  std::mt19937 rng(2718);
  const char alphabet[] = {'\x82', '\x81', '\xE0', 'a', '(', ':', ' ', '-', '>', '<', '\x3C', 'X'};
  const char* needles[] = {" -> <", ":", "(", "a", "\x82" "a", "<"};
  for (int round = 0; round < 4000; ++round) {
    std::string line(rng() % 24, 0);
    for (char& c : line) c = alphabet[rng() % sizeof alphabet];
    for (const char* needle : needles) {
      ASSERT_EQ(find_dbcs(line.c_str(), needle), find_by_characters(line.c_str(), needle))
          << "line " << testing::PrintToString(line) << " needle " << needle;
    }
    ASSERT_EQ(find_dbcs_char(line.c_str(), ':'), find_by_characters(line.c_str(), ":"));
  }
}

}  // namespace
