// The author filter: narrowing the current list to the author under the
// cursor, putting the full list back, and keeping the cursor on its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "frame/log_view.h"
#include "list/author_filter.h"
#include "list/list_screen.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

Message by(int number, const std::string& id, const std::string& name = "山田太郎") {
  Message m;
  m.number = number;
  m.id = id;
  m.name = name;
  m.body = {"本文"};
  return m;
}

std::vector<int16_t> current_numbers(const LogView& v) {
  return std::vector<int16_t>(v.numbers.get(), v.numbers + v.last_index + 1);
}

// What the list does on f·3 / I and on f·4 / A: the number under the cursor is
// taken before the list changes.
void filter_command(LogView& v) {
  int16_t number = v.numbers[cursor_index(v)];
  filter_by_author(v);
  place_cursor_on_number(v, number);
}
void all_command(LogView& v) {
  int16_t number = v.numbers[cursor_index(v)];
  show_all(v);
  place_cursor_on_number(v, number);
}

class FilterTest : public ::testing::Test {
 protected:
  void open(const std::vector<Message>& messages) {
    ASSERT_GT(s_.open_and_scan(dir_.write("a.log", log_bytes(messages))), 0);
  }
  TempDir dir_;
  Scenario s_;  // lines_per_page 21
};

// Sixty messages by three authors: PCS00001 every third one, among them one
// whose longer ID holds PCS00001 and one whose name field does; the plain
// substring test keeps both.
TEST_F(FilterTest, NarrowsToTheAuthorAndKeepsTheCursorOnItsMessage) {
  std::vector<Message> messages;
  std::vector<int16_t> expected;
  for (int n = 1; n <= 60; ++n) {
    std::string id = n % 3 == 0 ? "PCS00001" : n % 3 == 1 ? "PCS00002" : "MXG01234";
    if (n == 20) id = "XPCS00001";
    Message m = by(n, id, n == 41 ? "PCS00001 の友人" : "名前");
    messages.push_back(m);
    if (n % 3 == 0 || n == 20 || n == 41) expected.push_back(static_cast<int16_t>(n));
  }
  open(messages);
  LogView& v = s_.view();
  set_cursor_index(v, 44);  // message 45 by PCS00001, on page 2
  filter_command(v);
  EXPECT_EQ(get_filtered(v), 1);
  EXPECT_STREQ(v.filter_id, "PCS00001 ") << "the ID runs up to the '(', blank included";
  EXPECT_EQ(current_numbers(v), expected);
  EXPECT_EQ(v.numbers[cursor_index(v)], 45);
  EXPECT_EQ(v.offsets[cursor_index(v)], v.all_offsets[44]);
  for (int i = 0; i <= v.last_index; ++i) EXPECT_EQ(v.offsets[i], v.all_offsets[v.numbers[i] - 1]) << i;
  EXPECT_EQ(v.all_last_index, 59) << "the full list is not touched";

  // f·3 again while narrowed changes nothing.
  std::vector<int16_t> before = current_numbers(v);
  set_cursor_index(v, 0);
  filter_command(v);
  EXPECT_EQ(current_numbers(v), before);
  EXPECT_EQ(get_filtered(v), 1);

  // Moved on in the narrowed list, f·4 puts the whole list back with the
  // cursor on the same message, on the full list's page that holds it.
  set_cursor_index(v, static_cast<int>(expected.size()) - 1);  // message 60
  all_command(v);
  EXPECT_EQ(get_filtered(v), 0);
  EXPECT_EQ(v.last_index, 59);
  EXPECT_EQ(cursor_index(v), 59);
  EXPECT_EQ(v.cur_page, 2);
  EXPECT_EQ(v.cur_row, 59 - 2 * v.lines_per_page);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(v.numbers[i], i + 1);
    EXPECT_EQ(v.offsets[i], v.all_offsets[i]);
  }
}

TEST_F(FilterTest, CursorLandsOnTheFirstEntryWithTheNumber) {
  open({by(5, "AAA00001"), by(7, "BBB00002"), by(7, "AAA00001"), by(9, "AAA00001")});
  LogView& v = s_.view();
  place_cursor_on_number(v, 7);
  EXPECT_EQ(cursor_index(v), 1);
  set_cursor_index(v, 2);
  filter_command(v);  // the second 7, by AAA00001
  EXPECT_EQ(current_numbers(v), (std::vector<int16_t>{5, 7, 9}));
  EXPECT_EQ(cursor_index(v), 1);
}

// The ID text: from two bytes after the first ',' to the first '(', at most
// 49 bytes, the line's newline included when no '(' comes within them.
TEST_F(FilterTest, IdTextIsCutAtTheParenthesisOrAt49Bytes) {
  std::string long_id(55, 'Z');
  std::string log = crlf(sjis("=== <0001> 91/05/12 23:45, " + long_id + "\n本文\n" +
                              "=== <0002> 91/05/12 23:45, SHORT\n本文\n" +
                              "=== <0003> 91/05/12 23:46, 名前（全角） PCS00009 (x)\n本文\n"));
  ASSERT_EQ(s_.open_and_scan(dir_.write("a.log", log)), 3);
  LogView& v = s_.view();
  filter_command(v);
  EXPECT_EQ(std::string(v.filter_id), std::string(49, 'Z'));
  EXPECT_EQ(current_numbers(v), (std::vector<int16_t>{1}));
  show_all(v);
  set_cursor_index(v, 1);
  filter_command(v);
  EXPECT_STREQ(v.filter_id, "SHORT\n");
  EXPECT_EQ(current_numbers(v), (std::vector<int16_t>{2}));
  show_all(v);
  set_cursor_index(v, 2);
  filter_command(v);
  EXPECT_EQ(utf8(v.filter_id), "名前（全角） PCS00009 ") << "a full-width parenthesis is no '('";
}

// A cursor entry that gives no ID is not filtered: no ',' in its header line,
// nothing after the ',', or an empty ID in front of the '('.
TEST_F(FilterTest, HeaderLineWithoutUsableCommaIsNotFiltered) {
  std::string log = crlf(sjis("=== <0001> 91/05/12 23:45 PCS00001 (x)\n本文\n"
                              "=== <0002> 91/05/12 23:45,\n本文\n"
                              "=== <0003> 91/05/12 23:45, (名無し)\n本文\n"
                              "=== <0004> 91/05/12 23:45, PCS00001 (x)\n本文\n"));
  ASSERT_EQ(s_.open_and_scan(dir_.write("a.log", log)), 4);
  LogView& v = s_.view();
  for (int cursor : {0, 1, 2}) {
    SCOPED_TRACE(cursor);
    set_cursor_index(v, cursor);
    filter_command(v);
    EXPECT_EQ(get_filtered(v), 0);
    EXPECT_EQ(v.last_index, 3);
    EXPECT_EQ(cursor_index(v), cursor);
  }
}

// The cursor's header line is the log's last line, without a line feed: the
// read meets the end of the log, and the list stays whole.
TEST_F(FilterTest, EndOfLogAtTheCursorEntryLeavesTheListWhole) {
  std::string log = log_bytes({by(1, "PCS00001"), by(2, "PCS00002")}) + "=== <0003> 91/05/12 23:45, PCS00001 (x)";
  ASSERT_EQ(s_.open_and_scan(dir_.write("a.log", log)), 3);
  LogView& v = s_.view();
  set_cursor_index(v, 2);
  filter_command(v);
  EXPECT_EQ(get_filtered(v), 0);
  EXPECT_EQ(v.last_index, 2);
  EXPECT_EQ(cursor_index(v), 2);
}

// The ID of the cursor entry reaches past the 80 bytes that are compared (its
// ',' comes late in the line), so that entry does not match itself: the cursor
// goes to the first entry of the narrowed list, and when nothing matched the
// list is empty with page and row 0; f·4 makes it whole again.
TEST_F(FilterTest, CursorEntryMissingFromTheNarrowedList) {
  const std::string late = "=== <0004> 91/05/12 23:45 " + std::string(50, 'x') + ", LONGID01 (y)\n本文\n";
  ASSERT_GT(late.find("LONGID01 ") + 9, 80u);
  std::string log = crlf(sjis("=== <0001> 91/05/12 23:45, PCS00001 (x)\n本文\n"
                              "=== <0002> 91/05/12 23:45, LONGID01 (y)\n本文\n"
                              "=== <0003> 91/05/12 23:45, PCS00002 (z)\n本文\n" + late));
  ASSERT_EQ(s_.open_and_scan(dir_.write("a.log", log)), 4);
  LogView& v = s_.view();
  set_cursor_index(v, 3);
  filter_command(v);
  EXPECT_EQ(get_filtered(v), 1);
  EXPECT_STREQ(v.filter_id, "LONGID01 ");
  EXPECT_EQ(current_numbers(v), (std::vector<int16_t>{2}));
  EXPECT_EQ(cursor_index(v), 0) << "the number 4 is not in the list: the first entry";

  std::string alone = crlf(sjis("=== <0001> 91/05/12 23:45, PCS00001 (x)\n本文\n")) + crlf(sjis(late));
  ASSERT_EQ(s_.open_and_scan(dir_.write("b.log", alone)), 2);
  set_cursor_index(v, 1);
  filter_command(v);
  EXPECT_EQ(get_filtered(v), 1);
  EXPECT_EQ(v.last_index, -1) << "nothing matched";
  EXPECT_EQ(v.cur_page, 0);
  EXPECT_EQ(v.cur_row, 0);
  show_all(v);
  place_cursor_on_number(v, 4);
  EXPECT_EQ(get_filtered(v), 0);
  EXPECT_EQ(v.last_index, 1);
  EXPECT_EQ(cursor_index(v), 1);
}

// Keys for a whole view cycle: the opening empties the keyboard buffer once
// the index is built, so the first key is scripted to arrive after that.
void push_after_opening(Scenario& s, const std::vector<uint16_t>& keys) {
  bool first = true;
  for (uint16_t k : keys) {
    s.console().push_key(k, false, first ? 1 << 30 : 0);
    first = false;
  }
}

// The same on the list screen: I on an entry that matches no header line
// leaves an empty list, shown with its heads and no entry and no mark; no key
// reads or hands over an entry from it; A brings the whole list back, the mark
// on its first entry, as the empty page had no number under the cursor.
class FilterScreenTest : public ::testing::Test {
 protected:
  FilterScreenTest() {
    const std::string late = "=== <0002> 91/05/12 23:45 " + std::string(50, 'x') + ", LONGID01 (y)\n標題: 二番\n本文\n";
    std::string log = crlf(sjis("=== <0001> 91/05/12 23:45, PCS00001 (x)\n標題: 一番\n本文\n" + late +
                                "=== <0003> 91/05/12 23:45, PCS00003 (z)\n標題: 三番\n本文\n"));
    std::snprintf(s_.view().file_spec, sizeof s_.view().file_spec, "%s",
                  dir_.write("filter-empty.log", log).c_str());
  }
  void run(const std::vector<uint16_t>& keys) {
    push_after_opening(s_, keys);
    EXPECT_EQ(platform::run_until_keys_run_out([&] { return browse_log(s_.view()); }), platform::kKeysRanOut);
  }
  bool mark_on_row(int r) { return s_.console().row_bytes(r, false).substr(23, 2) == sjis("●"); }
  TempDir dir_;
  Scenario s_;
};

TEST_F(FilterScreenTest, EmptyNarrowedListShowsNoEntryAndOpensNone) {
  run({key(scan::down), key(scan::i, 'i'), key(scan::enter, '\r'), key(scan::v, 'v'), key(scan::e, 'e'),
       key(scan::w, 'w'), key(scan::f6), key(scan::down), key(scan::f3)});
  LogView& v = s_.view();
  EXPECT_EQ(get_filtered(v), 1);
  EXPECT_EQ(v.last_index, -1);
  EXPECT_EQ(s_.console().hand_overs(), 0) << "nothing was handed to the viewer or editor";
  EXPECT_NE(s_.row(1).find("Number"), std::string::npos) << s_.dump();
  for (int r = 3; r <= 23; ++r) {
    EXPECT_EQ(s_.row(r), "") << "row " << r << ": " << s_.dump();
    EXPECT_FALSE(mark_on_row(r)) << r;
  }
}

TEST_F(FilterScreenTest, AllAfterAnEmptyNarrowedListPutsTheMarkBack) {
  run({key(scan::down), key(scan::i, 'i'), key(scan::a, 'a')});
  LogView& v = s_.view();
  EXPECT_EQ(get_filtered(v), 0);
  EXPECT_EQ(v.last_index, 2);
  EXPECT_NE(s_.row(4).find("000002"), std::string::npos) << s_.dump();
  // The empty page had no number under the cursor: the first entry.
  EXPECT_TRUE(mark_on_row(3)) << s_.dump();
  EXPECT_FALSE(mark_on_row(4));
}

// I and A from the keys of the list, on the second page: the narrowed list
// counts its own pages, and the mark follows its message both ways.
TEST(FilterKeys, NarrowAndWidenFromTheListKeepTheMarkOnTheMessage) {
  TempDir dir;
  Scenario s;  // 21 entries a page
  std::vector<Message> messages;
  for (int n = 1; n <= 50; ++n) messages.push_back(by(n, n % 2 == 0 ? "PCS00002" : "PCS00001", n % 2 ? "奇数" : "偶数"));
  std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s", dir.write("filter-keys.log", log_bytes(messages)).c_str());
  push_after_opening(s, {key(scan::roll_up), key(scan::down), key(scan::down), key(scan::down), key(scan::f3)});
  EXPECT_EQ(platform::run_until_keys_run_out([&] { return browse_log(s.view()); }), platform::kKeysRanOut);
  // Message 25 (row 3 of page 2) by PCS00001: the 13th of its 25 messages.
  EXPECT_NE(s.row(1).find("Page:1/2"), std::string::npos) << s.dump();
  EXPECT_NE(s.row(3 + 12).find("000025"), std::string::npos) << s.dump();
  EXPECT_EQ(s.console().row_bytes(3 + 12, false).substr(23, 2), sjis("●"));
  for (int r = 3; r <= 23; ++r) EXPECT_EQ(s.row(r).find("偶数"), std::string::npos) << r;

  // Then DOWN to message 27 and A: page 2 of the whole list, row 6 (index 26).
  push_after_opening(s, {key(scan::roll_up), key(scan::down), key(scan::down), key(scan::down), key(scan::f3),
                         key(scan::down), key(scan::a, 'a')});
  EXPECT_EQ(platform::run_until_keys_run_out([&] { return browse_log(s.view()); }), platform::kKeysRanOut);
  EXPECT_NE(s.row(1).find("Page:2/3"), std::string::npos) << s.dump();
  EXPECT_NE(s.row(3 + 5).find("000027"), std::string::npos) << s.dump();
  EXPECT_EQ(s.console().row_bytes(3 + 5, false).substr(23, 2), sjis("●"));
}

}  // namespace
