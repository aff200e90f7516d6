// The search: matching rules of the matcher, the pass over the log that marks
// the messages holding a text, and the prompt's editing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/log_view.h"
#include "log/text_loader.h"
#include "platform/charset.h"
#include "search/matcher.h"
#include "search/narrow.h"
#include "search/prompt.h"
#include "support/match_cases.h"
#include "support/scenario.h"

namespace {

using testing_support::sjis;
using testing_support::TempDir;

search::Needle needle_of(const std::string& sjis_text) {
  search::Needle n;
  search::compile_needle(sjis_text.data(), sjis_text.size(), n);
  return n;
}

using testing_support::MatchCase;
using testing_support::match_cases;

TEST(SearchMatching, TableOfCases) {
  for (const MatchCase& c : match_cases()) {
    search::Needle n = needle_of(c.text);
    size_t start = 0, length = 0;
    bool found = search::find_in_line(n, c.line.data(), c.line.size(), start, length);
    EXPECT_EQ(found, c.found) << c.what;
    if (found && c.found) {
      EXPECT_EQ(static_cast<int>(start), c.start) << c.what;
    }
  }
}

// The full-width forms that CP932 holds are exactly the ASCII forms that the
// matcher takes them for: checked against the character set's own mapping,
// over every double-byte code.
TEST(SearchMatching, FullWidthFormsFoldAsTheCharacterSetSays) {
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      uint32_t u = platform::sjis_pair_to_unicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (u == 0) continue;
      const uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      uint16_t unit = 0;
      ASSERT_EQ(search::fold_char(pair, pair + 2, unit), 2u);
      if (u >= 0xFF01 && u <= 0xFF5E) {
        uint32_t ascii = u - 0xFEE0;
        if (ascii >= 'a' && ascii <= 'z') ascii -= 0x20;
        EXPECT_EQ(unit, ascii) << std::hex << lead << " " << trail;
      } else if (u == 0x3000) {
        EXPECT_EQ(unit, ' ');
      } else {
        EXPECT_GE(unit, 0x100) << "folds to ASCII without being a full-width form: " << std::hex << lead << " "
                               << trail;
      }
    }
  }
}

// Codes that the C library's CP932 conversion reads as one character fold to
// one unit, and codes of different characters to different units: walked
// over every double-byte code (and printable ASCII), each converted with
// iconv itself. The character is taken as the matcher compares it: a
// full-width form (U+FF01 … U+FF5E) as its ASCII form, letters in upper
// case, and the ideographic space as the blank. A code that converts to no
// character folds to a unit of its own.
TEST(SearchMatching, CodesOfOneCharacterFoldTogetherAsTheConversionReadsThem) {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  auto convert = [&](const uint8_t* code, size_t n) -> uint32_t {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(code[0]), n > 1 ? static_cast<char>(code[1]) : '\0'};
    char* ip = in;
    size_t il = n;
    unsigned char out[8] = {};
    char* op = reinterpret_cast<char*>(out);
    size_t ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != sizeof out - 4) return 0;
    return static_cast<uint32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  };
  auto compared_as = [](uint32_t u) -> uint32_t {
    if (u >= 0xFF01 && u <= 0xFF5E) u -= 0xFEE0;
    if (u == 0x3000) u = ' ';
    if (u >= 'a' && u <= 'z') u -= 0x20;
    return u;
  };
  std::map<uint16_t, uint32_t> character_of_unit;
  std::map<uint32_t, uint16_t> unit_of_character;
  std::map<uint32_t, int> codes_of_character;
  int pairs = 0;
  auto check = [&](const uint8_t* code, size_t n) {
    const uint32_t u = convert(code, n);
    // No character: a key of its own, beyond Unicode.
    const uint32_t character = u != 0 ? compared_as(u) : 0x1000000u | code[0] << 8 | (n > 1 ? code[1] : 0);
    uint16_t unit = 0;
    ASSERT_EQ(search::fold_char(code, code + n, unit), n);
    const auto [by_unit, new_unit] = character_of_unit.emplace(unit, character);
    EXPECT_EQ(by_unit->second, character) << "two characters fold to one unit: " << std::hex << int{code[0]} << " "
                                          << (n > 1 ? int{code[1]} : 0) << " and U+" << by_unit->second;
    const auto [by_character, new_character] = unit_of_character.emplace(character, unit);
    EXPECT_EQ(by_character->second, unit) << "one character folds to two units: " << std::hex << int{code[0]} << " "
                                          << (n > 1 ? int{code[1]} : 0) << " is U+" << character;
    if (u != 0 && n == 2 && ++codes_of_character[character] == 2) ++pairs;
  };
  for (int b = 0x20; b < 0x7F; ++b) {
    const uint8_t one[1] = {static_cast<uint8_t>(b)};
    check(one, 1);
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      check(pair, 2);
    }
  }
  iconv_close(cd);
  // The walk saw the extension blocks: hundreds of characters have two codes.
  EXPECT_GT(pairs, 300);
}

// Half-width katakana fold to the full-width characters that Unicode names as
// their wide forms.
TEST(SearchMatching, HalfWidthKanaFoldToTheirWideForms) {
  // U+FF61 … U+FF9F as their wide forms.
  const uint32_t kWide[] = {
      0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
      0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
      0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
      0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
      0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
  };
  for (int b = 0xA1; b <= 0xDF; ++b) {
    const uint8_t one[1] = {static_cast<uint8_t>(b)};
    uint16_t unit = 0;
    search::fold_char(one, one + 1, unit);
    EXPECT_EQ(platform::sjis_pair_to_unicode(static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)),
              kWide[b - 0xA1])
        << std::hex << b;
  }
}

TEST(SearchMatching, EveryMatchOfALineLeftToRight) {
  search::Needle n = needle_of("ab");
  std::string line = sjis("ab－ＡＢ－aB－ｱb");
  search::MatchSpan spans[8];
  int count = search::find_all_in_line(n, line.data(), line.size(), spans, 8);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(spans[0].start, 0);
  EXPECT_EQ(spans[0].length, 2);
  EXPECT_EQ(spans[1].start, 4);
  EXPECT_EQ(spans[1].length, 4);
  EXPECT_EQ(spans[2].start, 10);
}

TEST(SearchMatching, EmptyTextCompilesToNothing) {
  search::Needle n;
  EXPECT_FALSE(search::compile_needle("", 0, n));
  size_t s = 0, l = 0;
  EXPECT_FALSE(search::find_in_line(n, "abc", 3, s, l));
}

// The pass over the log reads each message as the text loader does: it must
// mark exactly the messages whose loaded lines hold the text.
class SearchLog : public ::testing::Test {
 protected:
  testing_support::Scenario s{23};
  TempDir dir;

  int scan(const std::string& bytes) { return s.open_and_scan(dir.write("search.log", bytes)); }

  std::vector<int> marked(const std::string& text) {
    search::Needle n = needle_of(text);
    std::vector<uint8_t> keep(kMaxEntries, 0);
    int count = search::mark_matching_entries(s.view(), n, keep.data(), search::SearchWatch{});
    std::vector<int> out;
    for (int i = 0; i <= s.view().last_index; ++i) {
      if (keep[static_cast<size_t>(i)]) out.push_back(i);
    }
    EXPECT_EQ(count, static_cast<int>(out.size()));
    return out;
  }

  // The same from the loaded lines: the header line, and each line the
  // reader draws from the top (one whose next line holds no "|end|", up to
  // the first such line; the 700th has none after it).
  std::vector<int> marked_by_loading(const std::string& text) {
    search::Needle n = needle_of(text);
    std::vector<int> out;
    LogView& v = s.view();
    auto holds = [&](int k) {
      size_t start = 0, length = 0;
      return search::find_in_line(n, v.lines[k], strnlen(v.lines[k], kLineBytes), start, length);
    };
    for (int i = 0; i <= v.last_index; ++i) {
      text_seek(v.log, v.offsets[i]);
      const int count = load_message_text(v);
      bool found = count > 0 && holds(0);
      for (int k = 0; count > 0 && !found && k < kLineSlots; ++k) {
        if (k + 1 < kLineSlots && std::strstr(v.lines[k + 1], "|end|") != nullptr) break;
        found = k > 0 && holds(k);
      }
      if (found != (search::find_line_from(v, n, 0, count) >= 0)) {
        ADD_FAILURE() << "the reader's search of message " << i << " disagrees with its lines shown";
      }
      if (found) out.push_back(i);
    }
    return out;
  }
};

std::string header(int number) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "=== <%04d> 91/05/12 23:45, PCS00001 (", number);
  return std::string(buf) + sjis("山田太郎") + ")\r\n";
}

TEST_F(SearchLog, MessagesHoldingTheTextInHeaderBodyOrNeither) {
  std::string log = "login banner with modem\r\n";                                      // before any message
  log += header(1) + sjis("標題: 新しいモデム") + "\r\n  body one\r\n";                    // title
  log += header(2) + sjis("標題: 雑談") + "\r\n  nothing here\r\n";                       // none
  log += header(3) + sjis("標題: 雑談") + "\r\n" + sjis("- 【つづく】modem") + "\r\n";      // only a pager prompt
  log += header(4) + sjis("標題: 雑談") + "\r\n  a MODEM line\r\n\r\n";                    // body
  log += header(5) + sjis("標題: 雑談") + "\r\n  trailing modem";                          // last line, no line feed
  ASSERT_EQ(scan(log), 5);
  EXPECT_EQ(marked(sjis("ﾓﾃﾞﾑ")), (std::vector<int>{0}));
  EXPECT_EQ(marked("modem"), (std::vector<int>{3}));
  EXPECT_EQ(marked("PCS00001"), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(marked("<0002>"), (std::vector<int>{1}));
}

TEST_F(SearchLog, AgreesWithTheLoaderOnPiecesAndBounds) {
  std::string log;
  // A line of 100 bytes: the text across the 80th byte is in no piece.
  std::string long_line(78, 'x');
  long_line += "split";
  long_line += std::string(17, 'y');
  log += header(1) + "  t\r\n" + long_line + "\r\n";
  // A zero byte hides what follows it in the piece.
  log += header(2) + "  t\r\n" + std::string("abc\0hidden", 10) + "\r\n";
  // Lone carriage returns are dropped: "hid\rden" reads "hidden".
  log += header(3) + "  t\r\n  hid\rden\r\n\r\n";
  // A Ctrl-Z ends the log: what follows is no one's.
  log += header(4) + "  t\r\n  before\r\n\x1A  after hidden\r\n";
  ASSERT_EQ(scan(log), 4);
  for (const char* text : {"split", "hidden", "before", "after", "xy", "yyy", "abc"}) {
    EXPECT_EQ(marked(text), marked_by_loading(text)) << text;
  }
  EXPECT_EQ(marked("hidden"), (std::vector<int>{2}));
  EXPECT_TRUE(marked("split").empty());
}

TEST_F(SearchLog, AMessageEndsAtTheSecondBoundaryOrAfter700Pieces) {
  std::string log = header(1) + "  t\r\n";
  for (int k = 0; k < 720; ++k) log += k == 705 ? "  deep\r\n" : "  line\r\n";
  log += header(2) + "  t\r\n  near\r\n\r\n";
  ASSERT_EQ(scan(log), 2);
  EXPECT_TRUE(marked("deep").empty());  // past the 700th piece
  EXPECT_EQ(marked("near"), (std::vector<int>{1}));
  EXPECT_EQ(marked("deep"), marked_by_loading("deep"));
}

TEST_F(SearchLog, TheWatchStopsTheSearch) {
  std::string log;
  for (int k = 1; k <= 300; ++k) log += header(k) + "  text\r\n";
  ASSERT_EQ(scan(log), 300);
  struct Count {
    int calls = 0;
    int last_done = -1;
  } count;
  search::SearchWatch watch;
  watch.context = &count;
  watch.poll = [](void* c, int done, int total) {
    auto* k = static_cast<Count*>(c);
    ++k->calls;
    k->last_done = done;
    return done < total / 2;
  };
  std::vector<uint8_t> keep(kMaxEntries);
  search::Needle n = needle_of("text");
  EXPECT_EQ(search::mark_matching_entries(s.view(), n, keep.data(), watch), -1);
  EXPECT_GE(count.last_done, 150);
  EXPECT_EQ(s.view().last_index, 299);  // nothing narrowed
}

// A read of the log that fails ends the search as a stop does: -1, the list
// left as it was, whether the first read fails or one after the pass got
// under way. The log's descriptor is swapped for a directory's, whose reads
// fail (EISDIR).
TEST_F(SearchLog, AFailedReadEndsTheSearchAsAFailure) {
  std::string log;
  for (int k = 1; k <= 400; ++k) log += header(k) + "  text" + std::string(600, 'x') + "\r\n";
  ASSERT_EQ(scan(log), 400);
  search::Needle n = needle_of("text");
  std::vector<uint8_t> keep(kMaxEntries);
  ASSERT_EQ(search::mark_matching_entries(s.view(), n, keep.data(), search::SearchWatch{}), 400);
  struct Failing {
    int fd;
    int fail_at;  // the share of the entries done when the reads begin to fail
    int swapped_at = -1;
  };
  for (int fail_at : {0, 200}) {
    ASSERT_EQ(scan(log), 400);
    Failing f{s.view().log.fd, fail_at};
    search::SearchWatch watch;
    watch.context = &f;
    watch.poll = [](void* c, int done, int) {
      auto* k = static_cast<Failing*>(c);
      if (k->swapped_at < 0 && done >= k->fail_at) {
        const int d = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0 && ::dup2(d, k->fd) == k->fd) k->swapped_at = done;
        if (d >= 0) ::close(d);
      }
      return true;
    };
    EXPECT_EQ(search::mark_matching_entries(s.view(), n, keep.data(), watch), -1) << "failing from " << fail_at;
    EXPECT_GE(f.swapped_at, fail_at);
    EXPECT_EQ(s.view().last_index, 399);
  }
}

TEST_F(SearchLog, KeepingTheMarkedEntriesKeepsTheirOrder) {
  std::string log;
  for (int k = 1; k <= 6; ++k) log += header(k) + (k % 2 == 0 ? "  even\r\n" : "  odd\r\n") + "\r\n";
  ASSERT_EQ(scan(log), 6);
  std::vector<uint8_t> keep(kMaxEntries);
  search::Needle n = needle_of("even");
  ASSERT_EQ(search::mark_matching_entries(s.view(), n, keep.data(), search::SearchWatch{}), 3);
  search::keep_marked_entries(s.view(), keep.data());
  ASSERT_EQ(s.view().last_index, 2);
  EXPECT_EQ(s.view().numbers[0], 2);
  EXPECT_EQ(s.view().numbers[1], 4);
  EXPECT_EQ(s.view().numbers[2], 6);
}

// The pass looks at 64 bytes at a time and reads only the lines that need it
// piece by piece: each case is one message among long plain ones, so that it
// is read the quick way, with what makes its lines other than plain.
TEST_F(SearchLog, SpecialLinesAmongPlainOnes) {
  auto plain = [](int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += "  a plain row of the message, nothing to see in it\r\n";
    return out;
  };
  struct Case {
    const char* what;
    std::string body;
    bool found;
  };
  const std::string eighty(80, 'w');
  const std::vector<Case> cases = {
      {"on the 700th piece (the header line the first)", plain(698) + "  needle\r\n", true},
      {"past the 700th piece", plain(699) + "  needle\r\n", false},
      {"pager prompts take no piece", plain(400) + sjis("- 【つづく】\r\n") + plain(298) + "  needle\r\n", true},
      {"in a pager prompt", plain(40) + sjis("- 【つづく】needle") + "\r\n" + plain(40), false},
      {"in a line starting with '-'", plain(40) + "- needle\r\n" + plain(40), true},
      {"80 bytes and the line end are two pieces", plain(697) + eighty + "\r\n  needle\r\n", false},
      {"79 bytes and the line end are one", plain(697) + eighty.substr(1) + "\r\n  needle\r\n", true},
      {"a boundary line after 80 bytes ends the message", plain(30) + eighty + "=== x\r\n" + plain(5) + "  needle\r\n",
       false},
      {"a boundary line ends the message", plain(30) + "=== x\r\n  needle\r\n", false},
      {"'=' without a boundary", plain(30) + "== x\r\n  needle\r\n" + plain(1), true},
      {"a Ctrl-Z inside a line ends the log", plain(30) + "  x\x1Ay\r\n" + plain(30) + "  needle\r\n", false},
      {"a lone carriage return joins", plain(30) + "  n\reedle\r\n" + plain(30), true},
      {"lone carriage returns join", plain(30) + "  ne\re\rdl\re\r\n" + plain(30), true},
      {"carriage returns before the line end", plain(30) + "  needle\r\r\n" + plain(30), true},
      {"a zero byte hides the rest of its piece", plain(30) + std::string("  x\0needle\r\n", 13) + plain(30), false},
      {"line feeds alone", plain(30) + "  one\n  two\n  needle\n" + plain(30), true},
      {"at the end of a long line's first piece", plain(30) + std::string(74, 'v') + "needle\r\n" + plain(30), true},
      {"split by the 80th byte", plain(30) + std::string(77, 'v') + "needle\r\n" + plain(30), false},
      // The reader never shows the line just before the end sentinel, nor
      // anything from a line holding |end| on, nor the line before that one.
      {"the last line before the next message", plain(30) + "  needle\r\n", false},
      {"the last line before a pager prompt and the next message", plain(30) + "  needle\r\n" + sjis("- 【おわり】\r\n"),
       false},
      {"the line before the last", plain(30) + "  needle\r\n  last\r\n", true},
      {"after a body line holding |end|", plain(30) + "  the |end| of it\r\n" + plain(5) + "  needle\r\n" + plain(30),
       false},
      {"just before a body line holding |end|", plain(30) + "  needle\r\n|end|\r\n" + plain(30), false},
      {"two lines before a body line holding |end|", plain(30) + "  needle\r\n  x\r\n  |end|\r\n" + plain(30), true},
      {"|end| split by the 80th byte ends nothing", plain(30) + std::string(77, 'v') + "|end|\r\n  needle\r\n" + plain(30),
       true},
      {"|end| after a zero byte ends nothing", plain(30) + std::string("  \0|end|\r\n", 10) + "  needle\r\n" + plain(30),
       true},
      {"|end| in a pager prompt ends nothing", plain(30) + sjis("- 【つづく】|end|\r\n") + "  needle\r\n" + plain(30), true},
      {"after |end| joined by dropping a lone carriage return", plain(30) + "  |en\rd|\r\n" + plain(5) + "  needle\r\n" + plain(30),
       false},
      {"after a body line holding |end|, the message across two reads of the log",
       plain(30) + "  the |end| of it\r\n" + [] {
         std::string prompts;
         for (int k = 0; k < 6000; ++k) prompts += sjis("- 【つづく】\r\n");
         return prompts;
       }() + plain(5) + "  needle\r\n" + plain(30),
       false},
      {"on the 699th piece, the 700th a plain one", plain(697) + "  needle\r\n" + plain(5), true},
      {"on the 699th piece, the 700th holding |end|", plain(697) + "  needle\r\n  |end|\r\n" + plain(5), false},
  };
  for (const Case& c : cases) {
    std::string log = header(1) + plain(100) + header(2) + c.body + header(3) + plain(100);
    ASSERT_EQ(scan(log), std::string(c.what).find("Ctrl-Z") == std::string::npos ? 3 : 2) << c.what;
    EXPECT_EQ(marked("needle"), c.found ? std::vector<int>{1} : std::vector<int>{}) << c.what;
    EXPECT_EQ(marked("needle"), marked_by_loading("needle")) << c.what;
  }
}

// Random logs built from what the pass treats specially: lines of 0 to 90
// bytes (most near the 80-byte piece), lone and doubled carriage returns,
// line feeds alone, lines starting with '=' or '-', boundary lines, pager
// prompts, zero bytes, a Ctrl-Z now and then, messages past 700 pieces, and
// the texts' forms (cases, widths, voiced kana, lead bytes) wherever they
// fall. The pass must mark what loading the messages finds, for every text.
TEST_F(SearchLog, AgreesWithTheLoaderOnRandomLogs) {
  const std::vector<std::string> pieces = {
      "modem", "MODEM", sjis("ｍｏｄｅｍ"), sjis("モデム"), sjis("ﾓﾃﾞﾑ"), sjis("ﾓﾃ"), "mo", "de", "a", "b",
      "ab", sjis("ア"), sjis("あ"), "\x83", "\x81", "=", "-", " ", "\r", std::string(1, '\0'), sjis("　"),
      "x", "yy", "=== ", sjis("- 【つづく】"), sjis("【つづく】"), "<0", sjis("＜０")};
  const std::vector<std::string> texts = {
      "modem", sjis("モデム"), sjis("ﾃﾞﾑ"), "ab", "a", "\x83", "yy", "xy", "=== ", "- ", "<0",
      sjis("つづく"), sjis("ア"), "a\rb", "mo de"};
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 r(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(r() % n); };
    std::string log;
    const int messages = 20 + static_cast<int>(below(20));
    for (int m = 1; m <= messages; ++m) {
      log += header(m);
      const int lines = below(8) == 0 ? 690 + static_cast<int>(below(20)) : static_cast<int>(below(40));
      for (int k = 0; k < lines; ++k) {
        std::string line;
        switch (below(10)) {
          case 0: line = "="; break;
          case 1: line = "-"; break;
          case 2: line = sjis("- 【つづく】"); break;
          default: break;
        }
        const size_t target = below(3) == 0 ? below(91) : 76 + below(8);
        while (line.size() < target) {
          if (below(4) == 0) {
            line += pieces[below(static_cast<unsigned>(pieces.size()))];
          } else {
            line += static_cast<char>('c' + below(3));
          }
        }
        switch (below(16)) {
          case 0: line += "\n"; break;
          case 1: line += "\r\r\n"; break;
          case 2: break;  // runs into the next line
          default: line += "\r\n"; break;
        }
        log += line;
      }
    }
    // A Ctrl-Z somewhere in the second half ends the log there.
    if (seed % 2 == 0) log.insert(log.size() / 2 + below(static_cast<unsigned>(log.size() / 2)), "\x1A");
    ASSERT_GT(scan(log), 0) << "seed " << seed;
    for (const std::string& text : texts) {
      EXPECT_EQ(marked(text), marked_by_loading(text)) << "seed " << seed << ", text " << text;
    }
  }
}

// The prompt's editing, key by key.
TEST(SearchPrompt, Editing) {
  search::PromptText t;
  const std::string a = sjis("ア");
  EXPECT_EQ(search::prompt_key(t, keys::letter('m'), "m", 1), search::PromptStep::typed);
  EXPECT_EQ(search::prompt_key(t, keys::unknown, a.data(), 2), search::PromptStep::typed);
  EXPECT_EQ(search::prompt_key(t, keys::unknown, "A", 1), search::PromptStep::typed);
  EXPECT_EQ(std::string(t.bytes, static_cast<size_t>(t.len)), "m" + a + "A");
  // Backspace takes back a whole character: "A", then both bytes of "ア".
  EXPECT_EQ(search::prompt_key(t, keys::backspace, nullptr, 0), search::PromptStep::typed);
  EXPECT_EQ(t.len, 3);
  EXPECT_EQ(search::prompt_key(t, keys::backspace, nullptr, 0), search::PromptStep::typed);
  EXPECT_EQ(std::string(t.bytes), "m");
  // No Shift_JIS form, a control character, a key without a character.
  EXPECT_EQ(search::prompt_key(t, keys::unknown, nullptr, -1), search::PromptStep::refused);
  EXPECT_EQ(search::prompt_key(t, key_word(scan::none, 0x01), "\x01", 1), search::PromptStep::refused);
  EXPECT_EQ(search::prompt_key(t, keys::up, nullptr, 0), search::PromptStep::ignored);
  EXPECT_EQ(std::string(t.bytes), "m");
  // Ctrl-U clears; backspace on nothing does nothing.
  EXPECT_EQ(search::prompt_key(t, key_word(scan::none, 0x15), "\x15", 1), search::PromptStep::typed);
  EXPECT_EQ(t.len, 0);
  EXPECT_EQ(search::prompt_key(t, keys::backspace, nullptr, 0), search::PromptStep::ignored);
  EXPECT_EQ(search::prompt_key(t, keys::enter, nullptr, 0), search::PromptStep::entered);
  EXPECT_EQ(search::prompt_key(t, keys::esc, nullptr, 0), search::PromptStep::closed);
}

TEST(SearchPrompt, AtMostSixtyBytesAndNeverHalfACharacter) {
  search::PromptText t;
  for (int k = 0; k < 59; ++k) ASSERT_EQ(search::prompt_key(t, keys::unknown, "x", 1), search::PromptStep::typed);
  const std::string a = sjis("ア");
  EXPECT_EQ(search::prompt_key(t, keys::unknown, a.data(), 2), search::PromptStep::refused);
  EXPECT_EQ(search::prompt_key(t, keys::unknown, "y", 1), search::PromptStep::typed);
  EXPECT_EQ(t.len, 60);
  EXPECT_EQ(search::prompt_key(t, keys::unknown, "z", 1), search::PromptStep::refused);
  EXPECT_EQ(t.len, 60);
}

TEST(SearchPrompt, CharactersWithoutAShiftJisFormAreRefused) {
  char out[2];
  EXPECT_EQ(platform::unicode_to_sjis(0x30A2, out), 2);  // ア
  EXPECT_EQ(std::string(out, 2), sjis("ア"));
  EXPECT_EQ(platform::unicode_to_sjis(0xFF71, out), 1);  // ｱ
  EXPECT_EQ(platform::unicode_to_sjis(0x1F600, out), 0);  // an emoji
  EXPECT_EQ(platform::unicode_to_sjis(0x00E9, out), 0);   // é
  EXPECT_EQ(platform::unicode_to_sjis(0xD800, out), 0);
}

}  // namespace
