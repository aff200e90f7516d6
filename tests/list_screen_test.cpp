// The list screen: its rows cell for cell, colours by entry kind, the cursor
// mark, and every command of the list with the view cycle's results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "list/page_builder.h"
#include "log/index_cache.h"
#include "platform/text_stream.h"
#include "support/list_scenario.h"
#include "support/proc_state.h"

using namespace testing_support;

namespace {

uint16_t k(uint8_t scan_code) { return key(scan_code); }

constexpr int kStill = ListScenario::kStillBrowsing;

const std::string kRule = "-------- --------------  ------------------------------------------------------ ";

// A base note, a comment and a deleted message, then plain base notes.
std::vector<Message> mixed_log(int n) {
  std::vector<Message> m = numbered_messages(n);
  m[1].header = {" -> <0001> 91/05/12 23:45 へのコメント"};
  m[1].title = "Re: 題名1";
  m[1].id = "PCS00002";
  m[1].name = "佐藤花子";
  m[1].date = "91/05/13 08:10";
  m[2].deleted = true;
  return m;
}

// Colour of a cell as the eight-colour screen shows it.
int color_at(ListScenario& l, int column, int row) { return l.console().cell(column, row).color; }

}  // namespace

TEST(ListScreen, RowsCellForCellWithColoursByKind) {
  ListScenario l(mixed_log(23));
  l.view().settings.bas_color = 2;
  l.view().settings.res_color = 6;
  l.view().settings.del_color = 1;
  l.view().settings.csr_color = 11;  // shown as 3
  EXPECT_EQ(l.browse({}), kStill);
  EXPECT_EQ(l.row(1), "Number   Author          Title                                    Page:1/2");
  EXPECT_EQ(l.row_bytes(2), kRule);
  // The cursor mark stands over the two blanks at column 24.
  EXPECT_EQ(l.row(3), " 000001  山田太郎      ●題名1");
  EXPECT_EQ(l.row(4), " 000002  佐藤花子        Re: 題名1");
  EXPECT_EQ(l.row(5), " 000003  山田太郎        ※著者が消去しました");
  EXPECT_EQ(l.row(24), " 000022  山田太郎        題名22");
  EXPECT_EQ(l.row_bytes(3).size(), 80u);
  EXPECT_EQ(l.view().page_count, 22);

  EXPECT_EQ(color_at(l, 1, 1), 7);
  EXPECT_EQ(color_at(l, 1, 2), 7);
  EXPECT_EQ(color_at(l, 67, 1), 5);
  EXPECT_EQ(color_at(l, 74, 1), 5);
  EXPECT_EQ(color_at(l, 2, 3), 2);
  EXPECT_EQ(color_at(l, 2, 4), 6);
  EXPECT_EQ(color_at(l, 30, 5), 1);
  EXPECT_EQ(color_at(l, 24, 3), 3);
  EXPECT_EQ(color_at(l, 25, 3), 3);
}

TEST(ListScreen, DefaultColoursAndTheListLabels) {
  ListScenario l(mixed_log(5));
  l.build(0);
  set_fkey_labels(reader_commands());
  EXPECT_EQ(draw_list(l.view()), 5);
  EXPECT_EQ(color_at(l, 2, 3), 7);  // 15
  EXPECT_EQ(color_at(l, 2, 4), 3);
  EXPECT_EQ(color_at(l, 2, 5), 4);
  EXPECT_EQ(l.console().fkey_label(1), "  Msg");
  EXPECT_EQ(l.console().fkey_label(2), " Name");
  EXPECT_EQ(l.console().fkey_label(3), "  Id ");
  EXPECT_EQ(l.console().fkey_label(4), " All ");
  EXPECT_EQ(l.console().fkey_label(6), " View");
  EXPECT_EQ(l.row(8), "");
}

TEST(ListScreen, DateAndIdColumns) {
  ListScenario l(mixed_log(5));
  l.build(0);
  l.view().settings.chapter = 1;
  l.view().settings.author = 0;
  draw_list(l.view());
  EXPECT_EQ(l.row(1), "Date     Author          Title                                    Page:1/1");
  EXPECT_EQ(l.row(3), "91/05/12 PCS00001        題名1");
  EXPECT_EQ(l.row(4), "91/05/13 PCS00002        Re: 題名1");
}

// An author text of 19 bytes makes the line 84 columns long: it is cut at
// column 80, on the last row as well, and nothing scrolls or moves.
TEST(ListScreen, LongAuthorIsCutAtTheRightEdge) {
  std::vector<Message> m = numbered_messages(22);
  m[0].name = "ABCDEFGHIJKLMNOPQRS";
  m[21].name = "あいうえおかきくけこ";  // cut to 19 bytes, inside こ
  ListScenario l(m);
  EXPECT_EQ(l.browse({}), kStill);
  EXPECT_EQ(l.console().scrolls(), 0);
  // The mark covers part of the author text; the title stops at column 80.
  EXPECT_EQ(l.row(3), " 000001  ABCDEFGHIJKLMN●QRS  題名1");
  EXPECT_EQ(l.row_bytes(3).size(), 80u);
  EXPECT_EQ(l.row(4), " 000002  山田太郎        題名2");
  // Cut to 19 bytes inside こ: its lone lead byte shows as '?'.
  EXPECT_EQ(l.row(24), " 000022  あいうえおかきくけ?  題名22");
  EXPECT_EQ(l.row(1), "Number   Author          Title                                    Page:1/1");
}

// A redraw works from the page cache alone: with the log closed the same
// screen comes back, and a toggle redraws from the same cache.
TEST(ListScreen, RedrawReadsNothingFromTheLog) {
  ListScenario l(mixed_log(23));
  l.build(0);
  draw_list(l.view());
  std::string before = l.dump();
  text_close(l.view().log);
  EXPECT_EQ(draw_list(l.view()), 22);
  EXPECT_EQ(l.dump(), before);
  l.view().settings.chapter = 1;
  EXPECT_EQ(draw_list(l.view()), 22);
  EXPECT_EQ(l.row(5), "91/05/12 山田太郎        ※著者が消去しました");
}

TEST(ListScreen, EmptyListDrawsHeadsRuleAndCounterOnly) {
  ListScenario l(mixed_log(3));
  l.scan();
  LogView& v = l.view();
  v.last_index = -1;
  build_page(v);
  EXPECT_EQ(draw_list(v), 0);
  EXPECT_EQ(l.row(1), "Number   Author          Title                                    Page:1/1");
  EXPECT_EQ(l.row_bytes(2), kRule);
  for (int r = 3; r <= 24; ++r) EXPECT_EQ(l.row(r), "") << r;
}

// Cursor moves and page turns: each case is one key script on a list of 25
// entries (a full first page and a last page of 3) unless it says otherwise.
TEST(ListCommands, CursorMovesAndPageTurns) {
  struct Case {
    const char* what;
    int entries;
    std::vector<uint16_t> keys;
    int page, row, count;
    const char* counter;
  };
  const uint16_t DOWN = k(scan::down), UP = k(scan::up), RUP = k(scan::roll_up), RDOWN = k(scan::roll_down);
  auto downs = [&](int n, std::vector<uint16_t> then) {
    std::vector<uint16_t> v(n, DOWN);
    v.insert(v.end(), then.begin(), then.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"the first page", 25, {}, 0, 0, 22, "Page:1/2"},
      {"DOWN three times", 25, downs(3, {}), 0, 3, 22, "Page:1/2"},
      {"UP on the first row", 25, {UP}, 0, 0, 22, "Page:1/2"},
      {"DOWN, DOWN, UP", 25, {DOWN, DOWN, UP}, 0, 1, 22, "Page:1/2"},
      {"DOWN never turns the page", 25, downs(30, {}), 0, 21, 22, "Page:1/2"},
      {"ROLL UP from row 10 onto a last page of 3", 25, downs(10, {RUP}), 1, 2, 3, "Page:2/2"},
      {"LEFT from row 10 likewise", 25, downs(10, {k(scan::left)}), 1, 2, 3, "Page:2/2"},
      {"ROLL UP from row 1 keeps the row", 25, downs(1, {RUP}), 1, 1, 3, "Page:2/2"},
      {"ROLL UP on the last page", 25, {RUP, RUP}, 1, 0, 3, "Page:2/2"},
      {"DOWN on the last entry of a short page", 25, {RUP, DOWN, DOWN, DOWN, DOWN}, 1, 2, 3, "Page:2/2"},
      {"ROLL DOWN on the first page", 25, downs(4, {RDOWN}), 0, 4, 22, "Page:1/2"},
      {"ROLL DOWN back, the row kept", 25, {RUP, DOWN, RDOWN}, 0, 1, 22, "Page:1/2"},
      {"RIGHT back likewise", 25, {RUP, DOWN, DOWN, k(scan::right)}, 0, 2, 22, "Page:1/2"},
      {"a key without a command", 25, {DOWN, k(scan::none), k(scan::x), k(scan::c)}, 0, 1, 22, "Page:1/2"},
      {"23 entries: the second page holds one", 23, downs(5, {RUP}), 1, 0, 1, "Page:2/2"},
      {"22 entries: one page", 22, {RUP, k(scan::left)}, 0, 0, 22, "Page:1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(numbered_messages(c.entries));
    std::vector<uint16_t> script = c.keys;
    {
      // browse takes an initializer list; feed the script through a wrapper.
      LogView& v = l.view();
      bool first = true;
      for (uint16_t w : script) {
        l.console().push_key(w, false, first ? 1 << 30 : 0);
        first = false;
      }
      EXPECT_EQ(l.browse({}), kStill);
      EXPECT_EQ(v.cur_page, c.page);
      EXPECT_EQ(v.cur_row, c.row);
      EXPECT_EQ(v.page_count, c.count);
    }
    EXPECT_EQ(l.row(1).substr(66), c.counter);
    EXPECT_EQ(l.mark_rows(), 1) << l.dump();
    EXPECT_TRUE(l.mark_on_row(c.row + 3)) << l.dump();
    // The first entry of page 1 is the 23rd.
    EXPECT_EQ(l.row(3).substr(0, 7), c.page == 0 ? " 000001" : " 000023");
    EXPECT_EQ(l.row(3 + c.count), "");
  }
}

// The mark left behind is covered by a full-width blank; the line is not
// redrawn.
TEST(ListCommands, MovingTheCursorErasesTheMarkWithAWideBlank) {
  ListScenario l(numbered_messages(5));
  l.view().settings.csr_color = 2;
  EXPECT_EQ(l.browse({k(scan::down), k(scan::down)}), kStill);
  EXPECT_EQ(l.row_bytes(3).substr(23, 2), "\x81\x40");
  EXPECT_EQ(l.row_bytes(4).substr(23, 2), "\x81\x40");
  EXPECT_TRUE(l.mark_on_row(5));
  EXPECT_EQ(color_at(l, 24, 5), 2);
  EXPECT_EQ(utf8(l.row_bytes(3).substr(0, 23)), " 000001  山田太郎      ");
}

TEST(ListCommands, QuitEndsTheProgram) {
  ListScenario l(numbered_messages(5));
  EXPECT_EQ(l.browse({k(scan::down), k(scan::q)}), ListScenario::kQuit);
  EXPECT_FALSE(text_is_open(l.view().log));
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(l.row(r), "") << r;
}

TEST(ListCommands, EscapeAsksForTheSelector) {
  {
    ListScenario l(numbered_messages(5));
    EXPECT_EQ(l.browse({k(scan::esc)}), ListScenario::kNextCycle);
    EXPECT_STREQ(l.view().file_spec, "*.*");
    EXPECT_FALSE(text_is_open(l.view().log));
    EXPECT_EQ(l.row(1), "");
  }
  for (const char* pattern : {"*.log", "list.lo?", "l*t.?og"}) {
    SCOPED_TRACE(pattern);
    ListScenario l(numbered_messages(5));
    // A pattern kept from an earlier cycle; reopen opens the log without the selector.
    EXPECT_EQ(l.browse_with_spec(pattern, true, {esc_key()}), ListScenario::kNextCycle);
    EXPECT_STREQ(l.view().file_spec, pattern);
  }
}

// The toggles redraw the page with the cursor on its row, and outlast the
// view cycle.
TEST(ListCommands, TogglesOfTheColumns) {
  struct Case {
    std::vector<uint8_t> keys;
    int chapter, author;
    const char* row4;  // the cursor's row in the next cycle
  };
  const char* date_name = "91/05/13 佐藤花子      ●Re: 題名1";
  const char* number_name = " 000002  佐藤花子      ●Re: 題名1";
  const char* number_id = " 000002  PCS00002      ●Re: 題名1";
  const char* date_id = "91/05/13 PCS00002      ●Re: 題名1";
  const std::vector<Case> cases = {
      {{scan::m}, 1, 1, date_name},   {{scan::f1}, 1, 1, date_name}, {{scan::m, scan::f1}, 0, 1, number_name},
      {{scan::n}, 0, 0, number_id},   {{scan::f2}, 0, 0, number_id}, {{scan::n, scan::n}, 0, 1, number_name},
      {{scan::f1, scan::f2}, 1, 0, date_id},
  };
  for (const Case& c : cases) {
    ListScenario l(mixed_log(5));
    l.console().push_key(k(scan::down), false, 1 << 30);
    l.console().push_key(k(scan::down));
    for (uint8_t s : c.keys) l.console().push_key(k(s));
    l.console().push_key(k(scan::q));
    EXPECT_EQ(l.browse({}), ListScenario::kQuit);
    EXPECT_EQ(l.view().settings.chapter, c.chapter);
    EXPECT_EQ(l.view().settings.author, c.author);
    // The next cycle shows the list the way this one left it.
    EXPECT_EQ(l.browse({k(scan::down)}), kStill);
    EXPECT_EQ(l.row(4), c.row4);
    EXPECT_EQ(l.row(1).substr(0, 6), c.chapter == 1 ? "Date  " : "Number");
  }
}

TEST(ListCommands, ToggleKeepsTheCursorRow) {
  ListScenario l(mixed_log(5));
  EXPECT_EQ(l.browse({k(scan::down), k(scan::down), k(scan::m)}), kStill);
  EXPECT_EQ(l.view().cur_row, 2);
  EXPECT_EQ(l.mark_rows(), 1);
  EXPECT_TRUE(l.mark_on_row(5));
  EXPECT_EQ(l.row(1).substr(0, 4), "Date");
}

// RETURN reads the entry under the cursor; the reader's answer places the
// cursor, with or without the `cursor` setting.
TEST(ListCommands, ReturnReadsAndPlacesTheCursor) {
  struct Case {
    const char* what;
    int entries;
    int cursor_setting;
    std::vector<uint16_t> keys;  // list and reader keys
    int page, row;
  };
  const uint16_t DOWN = k(scan::down), RET = k(scan::enter), ESC = esc_key();
  auto downs = [&](int n, std::vector<uint16_t> then) {
    std::vector<uint16_t> v(n, DOWN);
    v.insert(v.end(), then.begin(), then.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"back with RETURN: on the message read", 25, 0, downs(3, {RET, RET}), 0, 3},
      {"back with ESC: where it was", 25, 0, downs(3, {RET, ESC}), 0, 3},
      {"back with ESC and the cursor setting: where it was", 25, 1, downs(3, {RET, ESC}), 0, 3},
      {"the cursor setting moves on to the next entry", 25, 1, downs(3, {RET, RET}), 0, 4},
      {"from the last row onto the next page", 23, 1, downs(21, {RET, RET}), 1, 0},
      {"the last entry of the list stays", 23, 1, {k(scan::roll_up), RET, RET}, 1, 0},
      {"the last entry of a short page stays", 25, 1, {k(scan::roll_up), DOWN, DOWN, RET, RET}, 1, 2},
      {"LEFT in the reader, then RETURN", 25, 0, downs(2, {RET, k(scan::left), RET}), 0, 3},
      {"LEFT in the reader onto the next page", 23, 0, downs(21, {RET, k(scan::left), RET}), 1, 0},
      {"RIGHT in the reader back onto the previous page", 23, 0, {k(scan::roll_up), RET, k(scan::right), RET}, 0,
       21},
      {"LEFT in the reader onto the next page, then ESC: where it was", 23, 1, downs(21, {RET, k(scan::left), ESC}),
       0, 21},
      {"every reading starts with an empty history", 25, 0, {DOWN, RET, RET, DOWN, RET, ESC}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(numbered_messages(c.entries));
    l.view().settings.cursor = static_cast<int16_t>(c.cursor_setting);
    bool first = true;
    for (uint16_t w : c.keys) {
      l.console().push_key(w, false, first ? 1 << 30 : 0);
      first = false;
    }
    EXPECT_EQ(l.browse({}), kStill);
    LogView& v = l.view();
    EXPECT_EQ(v.cur_page, c.page);
    EXPECT_EQ(v.cur_row, c.row);
    EXPECT_EQ(l.console().fkey_label(1), "  Msg");
    EXPECT_TRUE(l.mark_on_row(c.row + 3)) << l.dump();
    EXPECT_EQ(l.mark_rows(), 1);
    EXPECT_EQ(l.row(3).substr(0, 7), c.page == 0 ? " 000001" : " 000023") << l.dump();
    EXPECT_EQ(l.row(1).substr(66), c.page == 0 ? "Page:1/2" : "Page:2/2");
  }
}

// f·3/I narrows the list to the author under the cursor, f·4/A makes it
// whole; the cursor stays on its message both ways, and each key works only
// in its own state.
TEST(ListCommands, AuthorFilterAndAll) {
  std::vector<Message> m = numbered_messages(50);
  for (Message& x : m) {
    if (x.number % 2 == 0) {
      x.id = "PCS00002";
      x.name = "佐藤花子";
    }
  }
  for (uint8_t narrow : {scan::i, scan::f3}) {
    ListScenario l(m);
    // Entry 24 (page 1, row 1) is by PCS00002: in the narrowed list of 25
    // entries it is the 12th, row 11 of page 0.
    EXPECT_EQ(l.browse({k(scan::roll_up), k(scan::down), k(narrow)}), kStill);
    LogView& v = l.view();
    EXPECT_EQ(get_filtered(v), 1);
    EXPECT_EQ(v.last_index, 24);
    EXPECT_EQ(v.cur_page, 0);
    EXPECT_EQ(v.cur_row, 11);
    EXPECT_EQ(v.page_count, 22);
    EXPECT_EQ(l.row(1).substr(66), "Page:1/2");
    EXPECT_EQ(l.row(3).substr(0, 7), " 000002");
    EXPECT_EQ(l.row(14).substr(0, 7), " 000024");
    EXPECT_EQ(l.row(24).substr(0, 7), " 000044");
    EXPECT_TRUE(l.mark_on_row(14));
    EXPECT_EQ(l.mark_rows(), 1);
  }
  for (uint8_t whole : {scan::a, scan::f4}) {
    ListScenario l(m);
    // Narrowed on entry 2; then the cursor moves to 8 (row 3) and the list is
    // made whole: entry 8 is row 7 of page 0.
    EXPECT_EQ(l.browse({k(scan::down), k(scan::i), k(scan::down), k(scan::down), k(scan::down), k(scan::i),
                        k(whole)}),
              kStill);
    LogView& v = l.view();
    EXPECT_EQ(get_filtered(v), 0);
    EXPECT_EQ(v.last_index, 49);
    EXPECT_EQ(v.cur_page, 0);
    EXPECT_EQ(v.cur_row, 7);
    EXPECT_EQ(l.row(1).substr(66), "Page:1/3");
    EXPECT_TRUE(l.mark_on_row(10));
    EXPECT_EQ(l.mark_rows(), 1);
  }
  {
    ListScenario l(m);
    EXPECT_EQ(l.browse({k(scan::down), k(scan::a), k(scan::f4)}), kStill);
    EXPECT_EQ(get_filtered(l.view()), 0);
    EXPECT_EQ(l.view().cur_row, 1);
    EXPECT_EQ(l.row(1).substr(66), "Page:1/3");
  }
}

// A cursor entry whose ID reaches past the 80 bytes compared does not match
// itself: the narrowed list is empty. The screen shows no entry and no mark,
// the keys that need an entry do nothing, and A brings the list back.
TEST(ListCommands, EmptyNarrowedList) {
  // The ID begins at byte 43, so its 49 bytes end beyond byte 80.
  std::string odd = "=== <0001> 91/05/12 23:45" + std::string(15, ' ') + ", ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ (N)";
  std::string bytes = raw_log({odd, "標題: t"}) + log_bytes(numbered_messages(3, 2));
  ListScenario l(bytes);
  EXPECT_EQ(l.browse({k(scan::i), k(scan::enter), k(scan::v), k(scan::e), k(scan::w), k(scan::f6), k(scan::f7),
                      k(scan::f8), k(scan::i), k(scan::down), k(scan::up), k(scan::roll_up), k(scan::m)}),
            kStill);
  LogView& v = l.view();
  EXPECT_EQ(get_filtered(v), 1);
  EXPECT_EQ(v.last_index, -1);
  EXPECT_EQ(v.page_count, 0);
  EXPECT_EQ(v.cur_row, 0);
  EXPECT_EQ(l.mark_rows(), 0);
  EXPECT_EQ(l.console().fkey_label(1), "  Msg");
  EXPECT_EQ(l.console().hand_overs(), 0);
  EXPECT_EQ(l.row(1), std::string("Date     Author          Title") + std::string(36, ' ') + "Page:1/1");
  for (int r = 3; r <= 24; ++r) EXPECT_EQ(l.row(r), "") << r;

  ListScenario whole(bytes);
  EXPECT_EQ(whole.browse({k(scan::i), k(scan::a)}), kStill);
  EXPECT_EQ(get_filtered(whole.view()), 0);
  EXPECT_EQ(whole.view().page_count, 4);
  EXPECT_EQ(whole.mark_rows(), 1);
  EXPECT_TRUE(whole.mark_on_row(3));
}

// The filter keys work only in their own state: A on the whole list and I on
// the narrowed one change nothing, not even the cursor, which placing it on
// its number would move to the first of two entries with the same number.
TEST(ListCommands, FilterKeysOutsideTheirState) {
  std::vector<Message> m = numbered_messages(3);
  m[2].number = 2;
  ListScenario l(m);
  EXPECT_EQ(l.browse({k(scan::down), k(scan::down), k(scan::a), k(scan::f4)}), kStill);
  EXPECT_EQ(l.view().cur_row, 2);
  ListScenario narrowed(m);
  EXPECT_EQ(narrowed.browse({k(scan::down), k(scan::down), k(scan::i)}), kStill);
  EXPECT_EQ(get_filtered(narrowed.view()), 1);
  EXPECT_EQ(narrowed.view().cur_row, 1);  // the first entry numbered 2
  ListScenario again(m);
  EXPECT_EQ(again.browse({k(scan::i), k(scan::down), k(scan::down), k(scan::i), k(scan::f3)}), kStill);
  EXPECT_EQ(again.view().cur_row, 2);
  EXPECT_TRUE(again.mark_on_row(5));
}

namespace {

// Stand-ins for the user's viewer.bat and editor.bat and for the command
// shell, found first on PATH while a test runs: each ends at once without
// touching anything, so the keys that hand off come straight back.
class QuietProgramsOnPath {
 public:
  QuietProgramsOnPath() {
    const char* path = std::getenv("PATH");
    const char* shell = std::getenv("SHELL");
    old_path_ = path ? path : "";
    had_shell_ = shell != nullptr;
    old_shell_ = shell ? shell : "";
    for (const char* name : {"viewer.bat", "editor.bat", "command.com"}) {
      std::string p = bin_.write(name, "#!/bin/sh\nexit 0\n");
      std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    setenv("PATH", (bin_.path() + ":" + old_path_).c_str(), 1);
    setenv("SHELL", bin_.file("command.com").c_str(), 1);
  }
  ~QuietProgramsOnPath() {
    setenv("PATH", old_path_.c_str(), 1);
    if (had_shell_) {
      setenv("SHELL", old_shell_.c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }

 private:
  TempDir bin_;
  std::string old_path_, old_shell_;
  bool had_shell_ = false;
};

}  // namespace

// V, E and W hand the entry under the cursor to the reader's modes 1 to 3,
// which load it first; D runs the shell. Each comes back to the list, redrawn
// with its labels, and the cycle goes on.
TEST(ListCommands, HandOffKeysComeBackToTheList) {
  QuietProgramsOnPath quiet;
  for (uint8_t hand_off : {scan::v, scan::f6, scan::e, scan::f7, scan::w, scan::f8, scan::d, scan::f10}) {
    SCOPED_TRACE(hand_off);
    ListScenario l(numbered_messages(5));
    l.view().lines[0][0] = 0;
    EXPECT_EQ(l.browse({k(scan::down), k(scan::down), k(hand_off)}), kStill);
    LogView& v = l.view();
    if (hand_off == scan::d || hand_off == scan::f10) {
      EXPECT_EQ(std::string(v.lines[0]), "");  // the shell needs no message
    } else {
      EXPECT_EQ(std::string(v.lines[0]).substr(0, 10), "=== <0003>");
    }
    EXPECT_EQ(v.cur_row, 2);
    EXPECT_EQ(v.page_count, 5);
    EXPECT_EQ(l.console().fkey_label(1), "  Msg");
    EXPECT_EQ(l.row(1).substr(0, 6), "Number");
    EXPECT_EQ(l.row(5).substr(0, 7), " 000003");
    EXPECT_TRUE(l.mark_on_row(5));
    EXPECT_EQ(l.mark_rows(), 1);
  }
}

// The program runs view cycles while browse_log asks for another: ESC leaves
// the single log for the selector of "*.*"; choosing the log there opens a
// second cycle, whose Q ends the program with 0. Leaving the selector instead
// ends it with 1.
TEST(ListViewCycles, ProgramLoopsWhileACycleAsksForTheNext) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;  // each waits until the opening before it has emptied the buffer
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"Q at once", {k(scan::q)}, 0},
      {"ESC, then ESC in the selector", {esc_key(), esc_key()}, 1},
      {"ESC, the log chosen again, then Q", {esc_key(), k(scan::enter), k(scan::q)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(numbered_messages(3));
    for (uint16_t w : c.keys) l.console().push_key(w, false, 1 << 30);
    std::string arg = l.log_path();
    char* argv[] = {const_cast<char*>("veldis"), arg.data(), nullptr};
    int code = platform::run_until_keys_run_out([&] { return program_entry(2, argv); });
    EXPECT_EQ(code, c.exit_code) << l.dump();
    EXPECT_EQ(l.console().keys_left(), 0u);
  }
}

// From the index cache the list comes up once the entries it shows first are
// checked; the others are checked before any key is taken. A log saved again
// within its cache's minute with the same length, one header line changed in
// the middle: its first page (and its last) still fit, so the list from the
// cache is shown, then the log is scanned again under the progress screen and
// the list drawn anew, with the changed entry where it is now; the keys given
// after the opening are the new list's.
TEST(ListViewCycles, CachedEntriesBeyondTheFirstScreenAreCheckedBeforeAKey) {
  std::vector<Message> messages = numbered_messages(100);
  ListScenario l(messages);
  l.console().keep_shown_screens();
  l.view().settings.save = 1;
  ASSERT_EQ(l.browse({}), kStill);
  const std::filesystem::path cache = l.dir().path() + "/list.IDX";
  ASSERT_TRUE(std::filesystem::exists(cache));
  const std::string written = read_file(cache.string());

  // Used as it stands: every entry fits, and nothing is scanned.
  int polls = l.console().polls();
  size_t shown = l.console().shown_screens().size();
  ASSERT_EQ(l.browse({}), kStill);
  EXPECT_EQ(l.console().polls(), polls) << "the log was scanned although its cache fits";
  ASSERT_EQ(l.console().shown_screens().size(), shown + 1) << "the first screen was not sent before the check";
  EXPECT_NE(l.console().shown_screens().back().find(" 000001  " + sjis("山田太郎")), std::string::npos);
  EXPECT_EQ(l.view().unchecked_first, l.view().unchecked_end) << "entries left unchecked";

  // Message 50 renumbered 77 in place, the stamp kept.
  const auto stamp = std::filesystem::last_write_time(l.log_path());
  messages[49].number = 77;
  const std::string changed = log_bytes(messages);
  ASSERT_EQ(changed.size(), read_file(l.log_path()).size());
  {
    std::FILE* f = std::fopen(l.log_path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(changed.data(), 1, changed.size(), f), changed.size());
    std::fclose(f);
  }
  std::filesystem::last_write_time(l.log_path(), stamp);

  polls = l.console().polls();
  shown = l.console().shown_screens().size();
  EXPECT_EQ(l.browse({k(scan::roll_up), k(scan::roll_up)}), kStill);
  ASSERT_GT(l.console().shown_screens().size(), shown);
  const std::string first = l.console().shown_screens()[shown];
  EXPECT_NE(first.find("Page:1/5"), std::string::npos) << "the list from the cache came first";
  EXPECT_EQ(first.find(sjis("読み込み件数")), std::string::npos);
  EXPECT_GT(l.console().polls(), polls) << "the log was not scanned again";
  EXPECT_EQ(l.view().last_index, 99);
  EXPECT_EQ(l.view().all_numbers[49], 77);
  EXPECT_EQ(l.row(1).substr(66), "Page:3/5") << l.dump();
  EXPECT_EQ(l.row(8), " 000077  山田太郎        題名50") << l.dump();
  EXPECT_TRUE(read_file(cache.string()) != written) << "the scan did not write the cache again";
}

namespace {

// Writes bytes over the log, its modification time kept: saved again within
// its cache's minute.
void rewrite_keeping_stamp(const std::string& path, const std::string& bytes) {
  const auto stamp = std::filesystem::last_write_time(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  std::filesystem::last_write_time(path, stamp);
}

}  // namespace

// What follows the cached last entry is looked at after the first screen,
// as the entries between its pages are: a message appended to the log within
// its cache's minute leaves every cached entry fitting, so the list from the
// cache comes up first; then, before any key is taken, the header line after
// the last entry is found, the log scanned again under the progress screen
// and the list drawn anew with the new message. A key typed before that is
// dropped; the next one is the new list's.
TEST(ListViewCycles, AHeaderLineAfterTheCachedLastEntryIsFoundBeforeAKey) {
  const std::vector<Message> messages = numbered_messages(100);
  ListScenario l(messages);
  l.console().keep_shown_screens();
  l.view().settings.save = 1;
  ASSERT_EQ(l.browse({}), kStill);
  const std::string before = read_file(l.log_path());
  const std::string longer = log_bytes(numbered_messages(101));
  ASSERT_EQ(longer.compare(0, before.size(), before), 0) << "message 101 follows the others";
  rewrite_keeping_stamp(l.log_path(), longer);

  const int polls = l.console().polls();
  const size_t shown = l.console().shown_screens().size();
  l.console().push_key(k(scan::roll_up));  // typed while the log opens
  EXPECT_EQ(l.browse({k(scan::roll_up)}), kStill);
  ASSERT_GT(l.console().shown_screens().size(), shown);
  const std::string first = l.console().shown_screens()[shown];
  EXPECT_NE(first.find("Page:1/5"), std::string::npos) << "the list from the cache came first:\n" << first;
  EXPECT_EQ(first.find(sjis("読み込み件数")), std::string::npos);
  EXPECT_GT(l.console().polls(), polls) << "the log was not scanned again";
  EXPECT_EQ(l.view().last_index, 100);
  EXPECT_EQ(l.view().all_numbers[100], 101);
  EXPECT_FALSE(index_left_to_check(l.view()));
  EXPECT_EQ(l.row(1).substr(66), "Page:2/5") << "one page on: the key typed before was dropped\n" << l.dump();

  // Opened again (from the cache the scan wrote), its last page ends with
  // the new message.
  EXPECT_EQ(l.browse({k(scan::roll_up), k(scan::roll_up), k(scan::roll_up), k(scan::roll_up)}), kStill);
  EXPECT_EQ(l.row(1).substr(66), "Page:5/5") << l.dump();
  EXPECT_EQ(l.row(15), " 000101  山田太郎        題名101") << l.dump();
}

// The first screen from the cache does not wait for the log's last message
// however long it is: what follows the last entry is read after the screen is
// sent and before the first key. Counted in read calls of the process (the
// kernel's count) at the first screen and at the first key, on two logs alike
// but for the length of their last message (4 MB: more reads of the stream's
// buffer than the first screen makes in all, so that a first screen that
// reads what is in the page cache at once and leaves the rest to the ring,
// as that cache stands, cannot hide them).
TEST(ListViewCycles, TheLastMessageIsReadAfterTheFirstScreenFromTheCache) {
  if (read_calls_so_far() < 0) GTEST_SKIP() << "the kernel does not count read calls here";
  struct Reads {
    long long to_screen = -1;
    long long screen_to_key = -1;
  };
  auto reads_of = [](int last_lines) {
    std::vector<Message> messages = numbered_messages(60);
    for (int i = 0; i < last_lines; ++i) messages.back().body.push_back("最後の発言の長い本文です。" + std::to_string(i));
    ListScenario l(messages, 8);  // 6 entries a page: a first screen of few reads
    l.view().settings.save = 1;
    EXPECT_EQ(l.browse({}), kStill);
    l.view().settings.save = 0;
    Reads r;
    long long start = 0;
    long long at_screen = -1;
    l.console().on_show([&] {
      if (at_screen < 0) at_screen = read_calls_so_far();
    });
    l.console().on_read_key([&] {
      if (r.screen_to_key < 0 && at_screen >= 0) r.screen_to_key = read_calls_so_far() - at_screen - 1;
    });
    start = read_calls_so_far();
    EXPECT_EQ(l.browse({k(scan::q)}), ListScenario::kQuit);
    EXPECT_EQ(l.view().last_index, 59) << "the cache was not used";
    if (at_screen >= 0) r.to_screen = at_screen - start - 1;
    l.console().on_show(nullptr);
    l.console().on_read_key(nullptr);
    return r;
  };
  const Reads short_last = reads_of(3);
  const Reads long_last = reads_of(140000);
  ASSERT_GE(short_last.to_screen, 0) << "no screen was shown";
  ASSERT_GE(short_last.screen_to_key, 0) << "no key was read after the screen";
  ASSERT_GE(long_last.to_screen, 0) << "no screen was shown";
  const long long more_to_screen = long_last.to_screen - short_last.to_screen;
  const long long more_to_key = long_last.screen_to_key - short_last.screen_to_key;
  EXPECT_GT(more_to_key, short_last.to_screen) << "the last message was not read between the screen and the key";
  EXPECT_LT(more_to_screen, more_to_key) << "the first screen waited for the last message";
}
