// The log file selector: which files a pattern offers, the grid of names, the
// highlight and its keys, and the name it gives back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/log_view.h"
#include "platform/dir_search.h"
#include "platform/charset.h"
#include "select/selector.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

TEST(WildcardMatch, DosRulesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "FOO.LOG", true},       {"*.*", "README", true},         {"*.*", "a.b.c", true},
      {"*", "README", true},          {"*.log", "foo.LOG", true},      {"*.LOG", "foo.log", true},
      {"*.log", "foo.txt", false},    {"*.log", "foo.log.txt", false}, {"*.log", "a.b.log", true},
      {"FOO.*", "foo", true},         {"FOO.", "FOO", true},           {"FOO.", "FOO.LOG", false},
      {"LOG?.TXT", "LOG1.TXT", true}, {"LOG?.TXT", "LOG.TXT", true},   {"LOG?.TXT", "LOG12.TXT", false},
      {"A?C", "ABC", true},           {"A?C", "AC", false},            {"??.log", "ログ.log", true},
      {"?.log", "ログ.log", false},   {"f*1.log", "f001.log", true},   {"f*1.log", "f002.log", false},
      {"foo.log", "FOO.LOG", true},   {"foo.log", "foo.lo", false},    {"*z", "abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// The rules above, written the plain way (every split tried at each '*'): the
// matcher must agree with it on every short name and pattern.
bool reference_match(const std::string& p, const std::string& s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    for (size_t k = 0;; k += (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xE0) == 0xE0) ? 3 : 1) {
      if (reference_match(p.substr(1), s.substr(k < s.size() ? k : s.size()))) return true;
      if (k >= s.size()) return false;
    }
  }
  if (p[0] == '?') {
    if (s.empty() || s[0] == '.') return reference_match(p.substr(1), s);
    size_t n = (static_cast<unsigned char>(s[0]) & 0xE0) == 0xE0 ? 3 : 1;
    return reference_match(p.substr(1), s.substr(n));
  }
  if (p[0] == '.' && s.empty()) return p.find_first_not_of("*?", 1) == std::string::npos;
  if (s.empty() || std::tolower(p[0]) != std::tolower(s[0])) return false;
  return reference_match(p.substr(1), s.substr(1));
}

TEST(WildcardMatch, AgreesWithEveryWayOfSplittingTheName) {
  const std::vector<std::string> name_parts = {"a", "B", ".", "ア"};
  const std::vector<std::string> pattern_parts = {"a", "b", ".", "?", "*"};
  std::vector<std::string> names = {""}, patterns = {""};
  for (size_t len = 1, start = 0; len <= 5; ++len) {
    size_t end = names.size();
    for (size_t i = start; i < end; ++i)
      for (const auto& part : name_parts) names.push_back(names[i] + part);
    start = end;
  }
  for (size_t len = 1, start = 0; len <= 4; ++len) {
    size_t end = patterns.size();
    for (size_t i = start; i < end; ++i)
      for (const auto& part : pattern_parts) patterns.push_back(patterns[i] + part);
    start = end;
  }
  int differences = 0;
  for (const auto& p : patterns) {
    for (const auto& n : names) {
      if (platform::wildcard_match(p.c_str(), n.c_str()) != reference_match(p, n) && ++differences <= 5)
        ADD_FAILURE() << "pattern [" << p << "] name [" << n << "]";
    }
  }
  EXPECT_EQ(differences, 0);
}

// A long name against a pattern of many '*': the answer comes at once (the
// plain way takes about name^stars steps).
TEST(WildcardMatch, LongNamesAgainstManyStars) {
  std::string near(250, 'a');
  EXPECT_FALSE(platform::wildcard_match("*a*a*a*a*a*a*a*a*.log", (near + "b.lox").c_str()));
  EXPECT_TRUE(platform::wildcard_match("*a*a*a*a*a*a*a*a*.log", (near + "b.log").c_str()));
  EXPECT_FALSE(platform::wildcard_match("*?*?*?*?*?*?*x", std::string(255, 'y').c_str()));
}

TEST(FileNameText, Utf8NamesBecomeShiftJisAndWhatCannotBecomesQuestionMarks) {
  char out[64];
  platform::file_name_to_sjis("ログ一覧.log", out, sizeof out);
  EXPECT_EQ(std::string(out), sjis("ログ一覧.log"));
  platform::file_name_to_sjis("a\xF0\x9F\x98\x80" "b\x01" "c\xFF.log", out, sizeof out);
  EXPECT_STREQ(out, "a?b?c?.log") << "an emoji, a control byte and a stray byte";
  platform::file_name_to_sjis("ｶﾀｶﾅ", out, sizeof out);
  EXPECT_EQ(std::string(out), "\xB6\xC0\xB6\xC5") << "half-width katakana take one byte";
  char small[4];
  platform::file_name_to_sjis("ab日", small, sizeof small);
  EXPECT_STREQ(small, "ab") << "a double-byte character that does not fit whole is left out";
}

// The selector still waiting for a key when the script ran out.
constexpr std::nullopt_t kStillChoosing = std::nullopt;

class SelectorTest : public ::testing::Test {
 protected:
  void files(const std::vector<std::string>& names) {
    for (const std::string& n : names) dir_.write(n, "=== <0001> 91/05/12 23:45, PCS00001 (x)\r\n");
  }
  void pattern(const std::string& name_part) {
    std::snprintf(s_.view().file_spec, sizeof s_.view().file_spec, "%s/%s", dir_.path().c_str(), name_part.c_str());
  }
  // Runs the selector on the keys; nothing when it was still waiting for a key.
  std::optional<SelectEnd> run(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) s_.console().push_key(k);
    return platform::end_unless_keys_run_out([this] { return select_log(s_.view()); });
  }
  // The name shown at grid place k, and whether it is the highlighted one.
  std::string name_at(int k) {
    std::string row = s_.console().row_bytes(k / 5 + 3, false);
    std::string cell = row.substr((k % 5) * 15, 15);
    cell.erase(cell.find_last_not_of(' ') + 1);
    return utf8(cell);
  }
  bool highlighted(int k) {
    const platform::Cell& c = s_.console().cell((k % 5) * 15 + 1, k / 5 + 3);
    return c.reverse && c.color == (s_.view().settings.sel_color & 7);
  }
  bool plain(int k) {
    const platform::Cell& c = s_.console().cell((k % 5) * 15 + 1, k / 5 + 3);
    return !c.reverse && c.color == (s_.view().settings.fil_color & 7);
  }
  int highlight(int count) {
    int found = -1;
    for (int k = 0; k < count; ++k) {
      if (highlighted(k)) {
        EXPECT_EQ(found, -1) << "two names highlighted";
        found = k;
      } else {
        EXPECT_TRUE(plain(k)) << "name " << k << " is not drawn in fil_color";
      }
    }
    return found;
  }

  TempDir dir_;
  Scenario s_;
};

const std::vector<std::string> kSeven = {"g.log", "B.LOG", "a.log", "d.log", "C.log", "f.log", "e.log"};

TEST_F(SelectorTest, GridOfFiveNamesPerRowFromRowThreeInNameOrder) {
  files(kSeven);
  files({"notes.txt"});
  s_.view().settings.fil_color = 6;
  s_.view().settings.sel_color = 13;
  pattern("*.log");
  EXPECT_EQ(run({}), kStillChoosing);
  EXPECT_EQ(s_.row(1), "");
  EXPECT_EQ(s_.row(2), "");
  EXPECT_EQ(s_.row(3), "B.LOG          C.log          a.log          d.log          e.log");
  EXPECT_EQ(s_.row(4), "f.log          g.log");
  EXPECT_EQ(s_.row(5), "");
  EXPECT_EQ(highlight(7), 0);
  EXPECT_EQ(selector_buffers_in_use(), 0) << "the table is released however the selector ends";
}

// The seven-name moves: rows of five, LEFT and RIGHT through the table order,
// UP and DOWN by a row in the same column, staying put where there is no name.
TEST_F(SelectorTest, KeysMoveTheHighlight) {
  files(kSeven);
  pattern("*.LOG");
  const uint16_t L = key(scan::left), R = key(scan::right), U = key(scan::up), D = key(scan::down);
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    int sel;
  } cases[] = {
      {"start", {}, 0},
      {"from 0 DOWN goes to 5", {D}, 5},
      {"from 3 DOWN stays", {R, R, R, D}, 3},
      {"from 5 UP goes to 0", {D, U}, 0},
      {"from 4 RIGHT goes to 5", {R, R, R, R, R}, 5},
      {"from 6 RIGHT stays", {D, R, R}, 6},
      {"from 6 LEFT goes to 5", {D, R, L}, 5},
      {"from 0 LEFT stays", {L}, 0},
      {"from 1 UP stays", {R, U}, 1},
      {"from 5 LEFT goes to 4", {D, L}, 4},
      {"another key changes nothing", {R, key(scan::space, ' '), key(scan::a, 'a'), key(scan::none)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_screen();
    EXPECT_EQ(run(c.keys), kStillChoosing);
    EXPECT_EQ(highlight(7), c.sel);
  }
  EXPECT_EQ(selector_buffers_in_use(), 0);
}

TEST_F(SelectorTest, ReturnChoosesTheHighlightedName) {
  files(kSeven);
  pattern("*.log");
  std::snprintf(s_.view().log_path, sizeof s_.view().log_path, "before");
  EXPECT_EQ(run({key(scan::down), key(scan::right), key(scan::enter, '\r')}), SelectEnd::chosen);
  EXPECT_STREQ(s_.view().log_path, "g.log") << "the name alone: the pattern's folder is current";
  EXPECT_EQ(s_.console().keys_left(), 0u);
  EXPECT_EQ(selector_buffers_in_use(), 0);
}

TEST_F(SelectorTest, EscAndQLeaveWithoutAName) {
  files(kSeven);
  pattern("*.log");
  for (uint16_t leave : {esc_key(), key(scan::q, 'q')}) {
    std::snprintf(s_.view().log_path, sizeof s_.view().log_path, "before");
    EXPECT_EQ(run({key(scan::right), leave, key(scan::enter, '\r')}), SelectEnd::none);
    EXPECT_STREQ(s_.view().log_path, "before");
    EXPECT_EQ(s_.console().keys_left(), 1u) << "no key is read after leaving";
    s_.console().flush_keys();
    EXPECT_EQ(selector_buffers_in_use(), 0);
  }
}

TEST_F(SelectorTest, OneFileIsStillOffered) {
  files({"only.log"});
  pattern("*.*");
  EXPECT_EQ(run({}), kStillChoosing);
  EXPECT_EQ(s_.row(3), "only.log");
  EXPECT_TRUE(highlighted(0));
  EXPECT_EQ(run({key(scan::enter, '\r')}), SelectEnd::chosen);
  EXPECT_STREQ(s_.view().log_path, "only.log");
}

// Only regular files and links to them are offered: no directories (nor links
// to them), no broken links, no FIFOs, no hidden dot-files.
TEST_F(SelectorTest, OnlyVisibleRegularFilesAreOffered) {
  files({"real.log", ".hidden.log"});
  namespace fs = std::filesystem;
  fs::create_directory(dir_.file("dir.log"));
  fs::create_symlink(dir_.file("real.log"), dir_.file("link.log"));
  fs::create_directory_symlink(dir_.file("dir.log"), dir_.file("dirlink.log"));
  fs::create_symlink(dir_.file("missing"), dir_.file("broken.log"));
  ASSERT_EQ(::mkfifo(dir_.file("fifo.log").c_str(), 0600), 0);
  pattern("*.*");
  EXPECT_EQ(run({}), kStillChoosing);
  EXPECT_EQ(s_.row(3), "link.log       real.log");

  TempDir only_dirs;
  fs::create_directory(only_dirs.file("a.log"));
  std::snprintf(s_.view().file_spec, sizeof s_.view().file_spec, "%s/*.log", only_dirs.path().c_str());
  std::snprintf(s_.view().log_path, sizeof s_.view().log_path, "before");
  clear_screen();
  EXPECT_EQ(run({}), SelectEnd::no_match) << "only a directory matches";
  EXPECT_STREQ(s_.view().log_path, "before");
  EXPECT_EQ(s_.console().reported(), "") << "no message";
  EXPECT_EQ(selector_buffers_in_use(), 0);
  pattern("*.none");
  EXPECT_EQ(run({}), SelectEnd::no_match) << "nothing matches";
  std::snprintf(s_.view().file_spec, sizeof s_.view().file_spec, "%s/*.log", dir_.file("no-such-folder").c_str());
  EXPECT_EQ(run({}), SelectEnd::no_match) << "no such folder";
}

// 150 files, made in no particular order: the first 100 in name order fill
// rows 3 to 22, and the highlight goes no further than the 100th.
TEST_F(SelectorTest, At150FilesTheFirstHundredInNameOrderAreOffered) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.log", (i * 37) % 150);
    names.push_back(n);
  }
  files(names);
  pattern("*.log");
  EXPECT_EQ(run({}), kStillChoosing);
  for (int k = 0; k < 100; ++k) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.log", k);
    ASSERT_EQ(name_at(k), n) << k;
  }
  EXPECT_EQ(s_.row(22).substr(60), "f099.log");
  EXPECT_EQ(s_.row(23), "");
  std::vector<uint16_t> keys(101, key(scan::right));
  keys.push_back(key(scan::down));
  keys.push_back(key(scan::enter, '\r'));
  EXPECT_EQ(run(keys), SelectEnd::chosen);
  EXPECT_STREQ(s_.view().log_path, "f099.log");
}

// A name wider than its cell is shown cut, with '~' as its last column; the
// slot keeps it whole for log_path. UTF-8 names show in Shift_JIS.
TEST_F(SelectorTest, LongAndJapaneseNames) {
  files({"a-very-long-file-name.log", "exactly14chars", "ログ一覧.log", "日本語の長いファイル名.log", "\xF0\x9F\x98\x80.log"});
  pattern("*");
  EXPECT_EQ(run({}), kStillChoosing);
  EXPECT_EQ(name_at(0), "a-very-long-f~");
  EXPECT_EQ(name_at(1), "exactly14chars");
  EXPECT_EQ(name_at(2), "ログ一覧.log");
  EXPECT_EQ(name_at(3), "日本語の長い~") << "cut between characters, never inside one";
  EXPECT_EQ(name_at(4), "?.log");
  EXPECT_EQ(s_.console().cell(16, 3).byte, 'e') << "a blank parts the cut name from the next";
  EXPECT_EQ(s_.console().cell(15, 3).byte, ' ');
  EXPECT_EQ(run({key(scan::enter, '\r')}), SelectEnd::chosen);
  EXPECT_STREQ(s_.view().log_path, "a-very-long-file-name.log");
  EXPECT_EQ(run({key(scan::right), key(scan::right), key(scan::right), key(scan::enter, '\r')}), SelectEnd::chosen);
  EXPECT_STREQ(s_.view().log_path, "日本語の長いファイル名.log");
}

}  // namespace

// ---- short terminals and size changes --------------------------------------

namespace {

// 100 names f000.log … f099.log on a terminal of the given text rows. Each
// run starts the selector afresh on the keys given.
class SelectorOnRows {
 public:
  explicit SelectorOnRows(int text_rows) : s_(text_rows) {
    for (int k = 0; k < 100; ++k) dir_.write(name(k), "=== <0001> 91/05/12 23:45, PCS00001 (x)\r\n");
    std::snprintf(s_.view().file_spec, sizeof s_.view().file_spec, "%s/*.log", dir_.path().c_str());
  }
  static std::string name(int k) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.log", k);
    return n;
  }
  // The screen row that shows the names of grid row g, as it must read.
  static std::string names_of_row(int g) {
    std::string row;
    for (int k = g * 5; k < g * 5 + 5; ++k) {
      std::string cell = name(k);
      cell.resize(15, ' ');
      row += cell;
    }
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }
  std::optional<SelectEnd> run(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) s_.console().push_key(k);
    return platform::end_unless_keys_run_out([this] { return select_log(s_.view()); });
  }
  // Every row as it must read when grid rows first … are shown from row 3,
  // and the one highlighted name at its place.
  void expect_grid(int first, int highlighted) {
    const int rows = s_.console().rows();
    EXPECT_EQ(s_.row(1), "");
    EXPECT_EQ(s_.row(2), "");
    int reversed = 0;
    for (int r = 3; r <= rows; ++r) {
      const int g = first + r - 3;
      EXPECT_EQ(s_.row(r), g < 20 ? names_of_row(g) : "") << "row " << r << "\n" << s_.dump();
      for (int c = 1; c <= 80; ++c) reversed += s_.console().cell(c, r).reverse ? 1 : 0;
    }
    EXPECT_EQ(reversed, 8) << "one name in reverse video";
    const int row = highlighted / 5 - first + 3;
    ASSERT_GE(row, 3);
    ASSERT_LE(row, rows);
    EXPECT_TRUE(s_.console().cell((highlighted % 5) * 15 + 1, row).reverse) << s_.dump();
  }
  platform::MemoryConsole& console() { return s_.console(); }

 private:
  TempDir dir_;
  Scenario s_;
};

std::vector<uint16_t> keys_of(std::initializer_list<std::pair<int, uint16_t>> runs) {
  std::vector<uint16_t> out;
  for (const auto& [n, k] : runs) out.insert(out.end(), static_cast<size_t>(n), k);
  return out;
}

const uint16_t kDown = key(scan::down), kUp = key(scan::up), kRight = key(scan::right);

TEST(SelectorSizes, AHundredNamesOn80x25) {
  SelectorOnRows s(24);
  EXPECT_EQ(s.run({}), kStillChoosing);
  s.expect_grid(0, 0);
  EXPECT_EQ(s.run(keys_of({{19, kDown}})), kStillChoosing);
  s.expect_grid(0, 95);
}

TEST(SelectorSizes, AHundredNamesOn80x10ScrollByRows) {
  SelectorOnRows s(9);  // seven rows of names, rows 3 … 9
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    int first, sel;
  };
  const Case cases[] = {
      {"start", {}, 0, 0},
      {"the last row shown", keys_of({{6, kDown}}), 0, 30},
      {"one row past it: one row down", keys_of({{7, kDown}}), 1, 35},
      {"thirteen down", keys_of({{13, kDown}}), 7, 65},
      {"and seven up: the highlight on the first row", keys_of({{13, kDown}, {7, kUp}}), 6, 30},
      {"RIGHT through the ends of rows", keys_of({{99, kRight}}), 13, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.run(c.keys), kStillChoosing);
    s.expect_grid(c.first, c.sel);
  }
}

TEST(SelectorSizes, AHundredNamesOn80x5) {
  SelectorOnRows s(4);  // two rows of names
  EXPECT_EQ(s.run({}), kStillChoosing);
  s.expect_grid(0, 0);
  EXPECT_EQ(s.run(keys_of({{19, kDown}})), kStillChoosing);
  s.expect_grid(18, 95);
  EXPECT_EQ(s.run(keys_of({{19, kDown}, {2, kRight}, {1, key(scan::enter, '\r')}})), SelectEnd::chosen);
}

// A size change lays the grid out again, the highlight on the same name and
// no row of names left empty that the names could fill.
TEST(SelectorSizes, ASizeChangeKeepsTheHighlightedName) {
  SelectorOnRows s(24);
  const std::vector<uint16_t> to_96 = keys_of({{19, kDown}, {1, kRight}});
  s.console().push_resize(80, 5);
  EXPECT_EQ(s.run(to_96), kStillChoosing);
  EXPECT_EQ(s.console().rows(), 4);
  s.expect_grid(18, 96);
  // Grown to 80 x 10: seven rows shown, the last of them the last names.
  for (uint16_t k : to_96) s.console().push_key(k);
  s.console().push_resize(80, 10);
  EXPECT_EQ(s.run({}), kStillChoosing);
  s.expect_grid(13, 96);
  // And back to 80 x 25: the whole grid again.
  for (uint16_t k : to_96) s.console().push_key(k);
  s.console().push_resize(80, 25);
  EXPECT_EQ(s.run({}), kStillChoosing);
  s.expect_grid(0, 96);
}

}  // namespace
