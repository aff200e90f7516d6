// The keys of other pagers in the list and the reader (j and k, g and Home,
// G and End, Space, q, n and N), Q on a terminal too small for any screen,
// and the head row of a list that holds only part of its log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/progress_screen.h"
#include "app/view_cycle.h"
#include "external/handoff.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/index_cache.h"
#include "log/open_log.h"
#include "reader/reader.h"
#include "support/list_scenario.h"
#include "support/reader_scenario.h"

using namespace testing_support;

namespace {

constexpr int kStill = ListScenario::kStillBrowsing;
constexpr uint16_t kNothing = keys::unknown;  // a key no screen takes: it starts a script

// The list after the keys: its cursor and its screen.
struct ListAfter {
  int page, row;
  std::string screen;
};

ListAfter list_after(int entries, const std::vector<uint16_t>& ks) {
  ListScenario l(numbered_messages(entries));
  std::snprintf(l.view().file_spec, sizeof l.view().file_spec, "%s", l.log_path().c_str());
  bool first = true;
  for (uint16_t k : ks) {
    l.console().push_key(k, false, first ? 1 << 30 : 0);
    first = false;
  }
  EXPECT_EQ(platform::run_until_keys_run_out([&] { return browse_log(l.view()); }), kStill);
  EXPECT_EQ(l.mark_rows(), 1) << l.dump();
  return {l.view().cur_page, l.view().cur_row, l.dump()};
}

// Each key against the key it stands in for (or where it must take the
// cursor): 50 entries, 22 a page, the last page holding 6.
TEST(ListKeys, TheKeysOfOtherPagers) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    std::vector<uint16_t> same_as;  // empty: only the place is checked
    int page, row;
  };
  const uint16_t down = keys::down, up = keys::up, pgdn = keys::roll_up;
  const Case cases[] = {
      {"j is DOWN", {kNothing, keys::letter('j'), keys::letter('j')}, {kNothing, down, down}, 0, 2},
      {"J is DOWN too", {kNothing, keys::letter('J')}, {kNothing, down}, 0, 1},
      {"k is UP", {kNothing, down, down, keys::letter('k')}, {kNothing, down, down, up}, 0, 1},
      {"k on the first row stays, as UP", {kNothing, keys::letter('k')}, {kNothing, up}, 0, 0},
      {"j on the last entry stays, as DOWN",
       {kNothing, pgdn, pgdn, down, down, down, down, down, keys::letter('j')},
       {kNothing, pgdn, pgdn, down, down, down, down, down, down},
       2,
       5},
      {"Space is PageDown", {kNothing, down, keys::space}, {kNothing, down, pgdn}, 1, 1},
      {"Space on the last page, as PageDown", {kNothing, pgdn, pgdn, keys::space}, {kNothing, pgdn, pgdn, pgdn}, 2, 0},
      {"Home from the third page", {kNothing, pgdn, pgdn, down, keys::home}, {}, 0, 0},
      {"g on the first page", {kNothing, down, down, down, keys::letter('g')}, {}, 0, 0},
      {"End from the first page", {kNothing, down, keys::end}, {}, 2, 5},
      {"G on the last page", {kNothing, pgdn, pgdn, keys::letter('G')}, {}, 2, 5},
      {"G, then g", {kNothing, keys::letter('G'), keys::letter('g')}, {}, 0, 0},
      {"End, then UP", {kNothing, keys::end, up}, {}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ListAfter got = list_after(50, c.keys);
    EXPECT_EQ(got.page, c.page) << got.screen;
    EXPECT_EQ(got.row, c.row);
    if (!c.same_as.empty()) {
      const ListAfter want = list_after(50, c.same_as);
      EXPECT_EQ(got.page, want.page);
      EXPECT_EQ(got.row, want.row);
      EXPECT_EQ(got.screen, want.screen);
    }
  }
}

// The cursor on the first and the last entry of an author's list.
TEST(ListKeys, HomeAndEndKeepToTheNarrowedList) {
  std::vector<Message> m = numbered_messages(40);
  for (int i = 0; i < 40; i += 3) m[i].id = "PCS00009";
  ListScenario l(m);
  EXPECT_EQ(l.browse({kNothing, keys::letter('i'), keys::end}), kStill);
  EXPECT_EQ(l.view().last_index, 13);
  EXPECT_EQ(l.view().cur_row, 13);
  EXPECT_TRUE(l.mark_on_row(16)) << l.dump();
  EXPECT_EQ(l.row(16).substr(0, 7), " 000040");
}

std::optional<ReadEnd> read(ReaderScenario& r) {
  return platform::end_unless_keys_run_out([&] { return read_messages(r.view(), ReadMode::interactive); });
}

// A 7-row reader (L = 5: six lines shown) over a message of 40 lines, "line
// k" on line k.
struct ReaderAfter {
  std::optional<ReadEnd> end;
  std::string screen;
  int top_row_line;  // k of "line k" on row 1, -1 for another text
};

ReaderAfter reader_after(const std::vector<uint16_t>& ks) {
  ReaderScenario r({counted_message(1, 40), counted_message(2, 40)}, 7);
  r.cursor_to(0);
  for (uint16_t k : ks) r.console().push_key(k);
  ReaderAfter out{read(r), r.dump(), -1};
  std::sscanf(r.row(1).c_str(), "line %d", &out.top_row_line);
  return out;
}

std::vector<uint16_t> repeated(uint16_t key, int n) { return std::vector<uint16_t>(static_cast<size_t>(n), key); }

TEST(ReaderKeys, TheKeysOfOtherPagers) {
  const uint16_t down = keys::down, up = keys::up;
  std::vector<uint16_t> to_the_end = repeated(down, 60);
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    std::vector<uint16_t> same_as;  // the same screen after these keys
    int top;                        // the line on row 1
  };
  // End draws the screen anew from the top line DOWN reaches (34), as a page
  // drawn anew shows it: the line right before the message's end is left out.
  std::vector<uint16_t> end_then_up = to_the_end;
  end_then_up.push_back(up);
  const Case cases[] = {
      {"j is DOWN", {keys::letter('j'), keys::letter('j'), keys::letter('j')}, {down, down, down}, 3},
      {"k is UP", {down, down, down, keys::letter('K')}, {down, down, down, up}, 2},
      {"End: the top line DOWN reaches", {keys::end}, {}, 34},
      {"G likewise", {down, keys::letter('G')}, {keys::end}, 34},
      {"End, then DOWN stays", {keys::end, down}, {keys::end}, 34},
      {"End, then UP", {keys::end, up}, {}, 33},
      {"Home from the end", {keys::end, keys::home}, {}, -1},
      {"g from the middle", {down, down, keys::space, keys::letter('g')}, {}, -1},
  };
  EXPECT_EQ(reader_after(to_the_end).top_row_line, 34);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReaderAfter got = reader_after(c.keys);
    EXPECT_EQ(got.end, std::nullopt);
    EXPECT_EQ(got.top_row_line, c.top) << got.screen;
    if (c.top < 0) {
      EXPECT_EQ(got.screen, reader_after({}).screen) << "the top of the message";
    }
    if (!c.same_as.empty()) {
      EXPECT_EQ(got.screen, reader_after(c.same_as).screen);
    }
  }
}

// q (and Q) leaves the reader as RETURN does, the list cursor on the
// message read last.
TEST(ReaderKeys, QIsReturn) {
  for (uint16_t q : {keys::letter('q'), keys::letter('Q'), keys::enter}) {
    SCOPED_TRACE(q);
    ReaderScenario r({counted_message(1, 10), counted_message(2, 10), counted_message(3, 10)}, 7);
    r.cursor_to(0);
    r.keys({keys::left, q});
    EXPECT_EQ(read(r), ReadEnd::on_message);
    EXPECT_EQ(r.view().cur_row, 1);
  }
}

// n and N: the next and the line before holding the text searched last, as
// / and RETURN alone find the next. The message has "apple" on lines 10, 20
// and 30.
TEST(ReaderKeys, NAndCapitalNRepeatTheSearch) {
  auto message = [] {
    Message m = counted_message(1, 40);
    for (int k : {10, 20, 30}) m.body[static_cast<size_t>(k - 2)] = "line " + std::to_string(k) + " apple";
    return m;
  };
  const std::string notice = "「apple」が見つかりません。";
  struct Case {
    const char* what;
    bool search_first;  // "/apple" RETURN typed first
    std::vector<uint16_t> keys;
    const char* row1;
  };
  const uint16_t n = keys::letter('n'), cap_n = keys::letter('N');
  const Case cases[] = {
      {"/ finds line 10", true, {}, "line 10 apple"},
      {"n: line 20", true, {n}, "line 20 apple"},
      {"n n: line 30", true, {n, n}, "line 30 apple"},
      {"n n N: line 20", true, {n, n, cap_n}, "line 20 apple"},
      {"N from line 10: not found, the screen stays", true, {cap_n, kNothing}, "line 10 apple"},
      {"n past the last: not found, the screen stays", true, {n, n, n, kNothing}, "line 30 apple"},
      {"n is / and RETURN alone", true, {keys::slash, keys::enter}, "line 20 apple"},
      {"N from the end", true, {keys::end, cap_n}, "line 30 apple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderScenario r({message()}, 7);
    r.cursor_to(0);
    if (c.search_first) {
      r.console().push_key(keys::slash);
      r.console().push_text("apple");
      r.console().push_key(keys::enter);
    }
    for (uint16_t k : c.keys) r.console().push_key(k);
    EXPECT_EQ(read(r), std::nullopt);
    EXPECT_EQ(r.row(1), c.row1) << r.dump();
    // The match in reverse video.
    EXPECT_TRUE(r.console().cell(std::strlen(c.row1) - 4, 1).reverse) << r.dump();
  }
  // The notice of a search that finds nothing more is the one of /.
  ReaderScenario r({message()}, 7);
  r.console().push_key(keys::slash);
  r.console().push_text("apple");
  r.console().push_key(keys::enter);
  r.console().push_key(cap_n);
  EXPECT_EQ(read(r), std::nullopt);
  EXPECT_NE(r.dump().find(notice), std::string::npos) << r.dump();
}

// n before any search: a note on the bottom row in place of the labels, the
// text as it was, and the labels back at the next key, which acts as ever.
TEST(ReaderKeys, NBeforeAnySearchSaysSo) {
  for (uint16_t key : {keys::letter('n'), keys::letter('N')}) {
    ReaderScenario r({counted_message(1, 40)}, 7);
    r.console().push_key(keys::down);
    r.console().push_key(key);
    EXPECT_EQ(read(r), std::nullopt);
    EXPECT_EQ(r.row(1), "標題: 題名1");
    EXPECT_TRUE(r.console().prompt_open());
    EXPECT_EQ(utf8(r.console().prompt_line()), "検索文字列がありません（/ で入力）");
    EXPECT_EQ(r.view().search_on, 0);

    ReaderScenario after({counted_message(1, 40)}, 7);
    after.console().push_key(key);
    after.console().push_key(keys::down);
    EXPECT_EQ(read(after), std::nullopt);
    EXPECT_FALSE(after.console().prompt_open());
    EXPECT_EQ(after.console().fkey_label(1), " Base");
    EXPECT_EQ(after.row(1), "標題: 題名1");
  }
}

// ---- Q on a terminal too small for any screen --------------------------------

// From every screen the list leads to, Q while too small ends the view cycle
// as Q in the list does; no key after it is read. A key before the shrink
// confirms the screen was reached.
TEST(TooSmall, QEndsTheProgramFromEveryScreen) {
  struct Case {
    const char* what;
    std::vector<uint16_t> to_screen;
    const char* shown;          // text on the screen before the terminal shrinks
    const char* typed = "";     // then typed at the prompt, and RETURN
  };
  const Case cases[] = {
      {"the list", {}, "Number   Author"},
      {"the reader", {keys::enter}, "標題: 題名1"},
      {"the list's help", {keys::question}, "VELDIS  Keys of the list"},
      {"the reader's help", {keys::enter, keys::letter('h')}, "VELDIS  Keys of the reader"},
      {"the list's search prompt", {keys::slash}, "Number   Author"},
      {"the reader's search prompt", {keys::enter, keys::slash}, "標題: 題名1"},
        {"a notice", {keys::slash}, "が見つかりません", "zz"},
      {"the reader's note before any search", {keys::enter, keys::letter('n')}, "標題: 題名1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The screen reached: a scenario that runs out of keys there.
      ListScenario probe(numbered_messages(30));
      std::snprintf(probe.view().file_spec, sizeof probe.view().file_spec, "%s", probe.log_path().c_str());
      probe.console().push_key(kNothing, false, 1 << 30);
      for (uint16_t k : c.to_screen) probe.console().push_key(k);
      if (c.typed[0] != 0) {
        probe.console().push_text(c.typed);
        probe.console().push_key(keys::enter);
      }
      ASSERT_EQ(platform::run_until_keys_run_out([&] { return browse_log(probe.view()); }), kStill);
      EXPECT_NE(probe.dump().find(c.shown), std::string::npos) << probe.dump();
    }
    ListScenario l(numbered_messages(30));
    std::snprintf(l.view().file_spec, sizeof l.view().file_spec, "%s", l.log_path().c_str());
    l.console().push_key(kNothing, false, 1 << 30);
    for (uint16_t k : c.to_screen) l.console().push_key(k);
    if (c.typed[0] != 0) {
      l.console().push_text(c.typed);
      l.console().push_key(keys::enter);
    }
    l.console().push_resize(80, 4);
    l.console().push_key(keys::down);  // dropped
    l.console().push_key(keys::letter('q'));
    l.console().push_key(keys::enter);  // never read
    l.console().push_resize(80, 25);
    const int end = platform::run_until_keys_run_out([&] { return browse_log(l.view()); });
    EXPECT_EQ(end, ListScenario::kQuit) << l.dump();
    EXPECT_EQ(exit_code(static_cast<CycleEnd>(end)), 0);
    EXPECT_EQ(l.view().search_text[0] == 'q', false) << "no q typed at a prompt";
  }
}

TEST(TooSmall, QLeavesTheLogChooser) {
  ListScenario l(numbered_messages(3));
  l.dir().write("OTHER.LOG", log_bytes(numbered_messages(2)));
  const std::string pattern = l.dir().path() + "/*";
  std::snprintf(l.view().file_spec, sizeof l.view().file_spec, "%s", pattern.c_str());
  l.console().push_key(keys::right, false, 1 << 30);
  l.console().push_resize(80, 3);
  l.console().push_key(keys::letter('Q'));
  l.console().push_key(keys::enter);
  l.console().push_resize(80, 25);
  // As Q leaves it on a terminal that fits: no log, and the program ends.
  EXPECT_EQ(platform::run_until_keys_run_out([&] { return browse_log(l.view()); }),
            static_cast<int>(CycleEnd::nothing_to_view));
}

// The reload question takes it for "go on" and the program ends behind it.
TEST(TooSmall, QAnswersTheReloadQuestionAndEndsTheProgram) {
  Scenario s;
  s.console().push_resize(80, 4);
  s.console().push_key(keys::letter('y'));  // dropped
  s.console().push_key(keys::letter('q'));
  s.console().push_key(keys::letter('y'));
  EXPECT_EQ(ask_reload(s.view()), AfterEdit::go_on);
  EXPECT_EQ(read_key(), keys::quit);
}

// During a scan, Q stops it as ESC does; the list then ends the program.
TEST(TooSmall, QStopsAScan) {
  TempDir dir;
  Scenario s;
  ASSERT_TRUE(s.open(dir.write("many.log", log_bytes(numbered_messages(300)))));
  s.console().push_resize(80, 4, 0);
  s.console().push_key(keys::letter('q'), false, 20);
  const int n = scan_on_progress_screen(s.view());
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 300) << "the scan stopped";
  EXPECT_EQ(read_key(), keys::quit);
}

// ---- the head row of a list that holds part of its log --------------------

// Row 1, and whether the note stands in columns 54 … 65 or 53 … 65 in the
// head row's colour.
void expect_head(ListScenario& l, const std::string& note) {
  const std::string heads = "Number   Author          Title";
  std::string want = heads + std::string(65 - heads.size() - note.size(), ' ') + note + " Page:1/";
  EXPECT_EQ(l.row(1).substr(0, want.size()), want) << l.dump();
  for (int col = 66 - static_cast<int>(note.size()); col <= 65; ++col) {
    EXPECT_EQ(l.console().cell(col, 1).color, l.console().cell(1, 1).color) << "column " << col;
  }
  EXPECT_EQ(l.console().cell(67, 1).byte, 'P');
}

TEST(IndexNote, AFullIndexWithMoreHeaderLinesSaysSo) {
  struct Case {
    const char* what;
    int messages;
    const char* note;
  } cases[] = {
      {"2001 messages", 2001, "(first 2000)"},
      {"2500 messages", 2500, "(first 2000)"},
      {"2000 messages: the whole log", 2000, ""},
      {"30 messages", 30, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(numbered_messages(c.messages));
    l.view().settings.save = 1;
    EXPECT_EQ(l.browse({kNothing}), kStill);
    expect_head(l, c.note);
    // Opened again from the index cache: the same.
    text_close(l.view().log);
    char cache[kPathBytes];
    index_file_name(l.log_path().c_str(), cache, sizeof cache);
    ASSERT_TRUE(std::filesystem::exists(l.dir().file(cache)));
    l.view().index_end = IndexEnd::whole;
    EXPECT_EQ(l.browse({kNothing}), kStill);
    expect_head(l, c.note);
  }
}

// A log that goes on past 2 GiB (a sparse run of zero bytes, then a header
// line): the scan stops where 32-bit offsets end, and the list says so, by a
// scan and from the index cache. (A log of exactly 2 GiB, whole, is the
// end-to-end scan's.)
TEST(IndexNote, ALogBeyondTwoGiBSaysSo) {
  ListScenario l(numbered_messages(3));
  l.view().settings.save = 1;
  std::filesystem::resize_file(l.log_path(), (uintmax_t{1} << 31) + 4096);
  std::ofstream(l.log_path(), std::ios::app | std::ios::binary)
      << sjis("\r\n=== <0004> 91/05/12 23:45, PCS00001 (山田太郎)\r\n");
  EXPECT_EQ(l.browse({kNothing}), kStill);
  EXPECT_EQ(l.view().last_index, 2);
  expect_head(l, "(first 2 GiB)");
  text_close(l.view().log);
  l.view().index_end = IndexEnd::whole;
  EXPECT_EQ(l.browse({kNothing}), kStill);  // from the index cache
  expect_head(l, "(first 2 GiB)");
}

}  // namespace
