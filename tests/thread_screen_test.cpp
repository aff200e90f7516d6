// Thread order on the screens: t in the list with the cursor kept, the author
// filter and the search narrowing a list in thread order, A bringing the whole
// list back in it, the reader's neighbours, and the order kept for the next
// view cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "frame/log_view.h"
#include "support/list_scenario.h"

using namespace testing_support;

namespace {

constexpr int kStill = ListScenario::kStillBrowsing;

// Two conversations and a deleted message, interleaved as the log holds them:
//   1 base (PCS00001)           2 base (PCS00002)
//   3 -> 1 (PCS00001)           4 -> 3 (PCS00002)
//   5 -> 2 (PCS00002)           6 -> 1 (PCS00001)
//   7 deleted (PCS00002)
// Thread order: 1, 3, 4, 6, 2, 5, 7.
std::vector<Message> conversations() {
  std::vector<Message> m = numbered_messages(7);
  const char* titles[] = {"modem", "RS-232C", "Re: modem", "Re: Re: modem", "Re: RS-232C", "Re: modem 2", ""};
  for (size_t i = 0; i < m.size(); ++i) m[i].title = titles[i];
  for (size_t i : {1, 3, 4, 6}) {
    m[i].id = "PCS00002";
    m[i].name = "佐藤花子";
  }
  m[2].header = {" -> <0001> へのコメント"};
  m[3].header = {" -> <0003> へのコメント"};
  m[4].header = {" -> <0002> へのコメント"};
  m[5].header = {" -> <0001> へのコメント"};
  m[6].deleted = true;
  return m;
}

// One view cycle on keys, with text typed where a step holds it.
struct Step {
  uint16_t key = 0;
  std::string text;
};
Step k(uint16_t key) { return Step{key, ""}; }
Step typed(const std::string& text) { return Step{0, text}; }

int browse(ListScenario& s, const std::vector<Step>& steps) {
  std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s", s.log_path().c_str());
  std::snprintf(s.view().log_path, sizeof s.view().log_path, "%s", s.log_path().c_str());
  s.console().push_key(keys::unknown, false, 1 << 30);  // after the opening emptied the buffer
  for (const Step& st : steps) {
    if (st.text.empty()) {
      s.console().push_key(st.key);
    } else {
      s.console().push_text(st.text);
    }
  }
  return platform::run_until_keys_run_out([&] { return browse_log(s.view()); });
}

// The entry rows of the screen from row 3 on, as long as they hold an entry.
std::vector<std::string> entry_rows(ListScenario& s) {
  std::vector<std::string> rows;
  for (int r = 3; r <= 24; ++r) {
    std::string row = s.row(r);
    if (row.empty()) break;
    // The mark's column is the same on every row: blanks where it stood.
    if (row.size() >= 26 && row.compare(23, 3, "●") == 0) row.replace(23, 3, "  ");
    rows.push_back(row);
  }
  return rows;
}

const std::vector<std::string> kWholeInThreadOrder = {
    " 000001  PCS00001        modem",
    " 000003  PCS00001        +- Re: modem",
    " 000004  PCS00002          +- Re: Re: modem",
    " 000006  PCS00001        +- Re: modem 2",
    " 000002  PCS00002        RS-232C",
    " 000005  PCS00002        +- Re: RS-232C",
    " 000007  PCS00002        ※著者が消去しました",
};

TEST(ThreadScreen, TSwitchesTheOrderWithTheCursorKeptOnItsMessage) {
  ListScenario s(conversations());
  s.view().settings.author = 0;  // the ID column
  // The cursor on message 4 (log row 4), then thread order: message 4 is the
  // third entry.
  ASSERT_EQ(browse(s, {k(keys::down), k(keys::down), k(keys::down), k(keys::letter('t'))}), kStill);
  EXPECT_EQ(entry_rows(s), kWholeInThreadOrder) << s.dump();
  EXPECT_TRUE(s.mark_on_row(5)) << s.dump();
  EXPECT_EQ(s.row(1), "Number   Author          Title                                    Page:1/1");
  // Down twice onto message 2, and back to log order: the cursor on row 2.
  ListScenario back(conversations());
  back.view().settings.author = 0;
  ASSERT_EQ(browse(back, {k(keys::down), k(keys::down), k(keys::down), k(keys::letter('t')), k(keys::down),
                          k(keys::down), k(keys::letter('T'))}),
            kStill);
  EXPECT_EQ(back.row(3), " 000001  PCS00001        modem");
  EXPECT_EQ(back.row(4), " 000002  PCS00002      ●RS-232C") << back.dump();
  EXPECT_EQ(back.row(6), " 000004  PCS00002        Re: Re: modem");
  EXPECT_EQ(back.view().thread_order, 0);
}

TEST(ThreadScreen, TheAuthorFilterAndTheSearchNarrowInThreadOrderAndABringsAllBack) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> rows;
    int mark_row;
  } cases[] = {
      // On message 4 (thread row 3) I: PCS00002's 2, 4, 5, 7; 4's base note
      // went away, so it is a root, after 2 and its comment 5.
      {"I on a comment whose base note goes away",
       {k(keys::letter('t')), k(keys::down), k(keys::down), k(keys::letter('i'))},
       {" 000002  PCS00002        RS-232C", " 000005  PCS00002        +- Re: RS-232C",
        " 000004  PCS00002        Re: Re: modem", " 000007  PCS00002        ※著者が消去しました"},
       5},
      {"then A: the whole list in thread order, the cursor on message 4",
       {k(keys::letter('t')), k(keys::down), k(keys::down), k(keys::letter('i')), k(keys::letter('a'))},
       kWholeInThreadOrder,
       5},
      // "Re:" holds 3, 4, 5, 6: 3 and 6 lost their base note 1, 5 lost 2.
      {"a search from the first row",
       {k(keys::letter('t')), k(keys::slash), typed("Re:"), k(keys::enter)},
       {" 000003  PCS00001        Re: modem", " 000004  PCS00002        +- Re: Re: modem",
        " 000005  PCS00002        Re: RS-232C", " 000006  PCS00001        Re: modem 2"},
       3},
      // From message 2 (thread row 5) the first match at or after it is 5.
      {"a search from message 2, the cursor on the first match after it",
       {k(keys::letter('t')), k(keys::down), k(keys::down), k(keys::down), k(keys::down), k(keys::slash),
        typed("Re:"), k(keys::enter)},
       {" 000003  PCS00001        Re: modem", " 000004  PCS00002        +- Re: Re: modem",
        " 000005  PCS00002        Re: RS-232C", " 000006  PCS00001        Re: modem 2"},
       5},
      {"a search, then A",
       {k(keys::letter('t')), k(keys::down), k(keys::slash), typed("Re:"), k(keys::enter), k(keys::down),
        k(keys::letter('a'))},
       kWholeInThreadOrder,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario s(conversations());
    s.view().settings.author = 0;
    ASSERT_EQ(browse(s, c.steps), kStill);
    EXPECT_EQ(entry_rows(s), c.rows) << s.dump();
    EXPECT_TRUE(s.mark_on_row(c.mark_row)) << s.dump();
    EXPECT_EQ(s.view().thread_order, 1);
  }
}

TEST(ThreadScreen, TheReaderStepsThroughAThreadAndReturnsOnTheMessageReadLast) {
  // Enter on message 1, LEFT (the next entry) twice: 3, then 4.
  ListScenario reading(conversations());
  ASSERT_EQ(browse(reading, {k(keys::letter('t')), k(keys::enter), k(keys::left), k(keys::left)}), kStill);
  EXPECT_EQ(reading.row(1).rfind("=== <0004>", 0), 0u) << reading.dump();
  // RIGHT goes back along the thread: 3.
  ListScenario back(conversations());
  ASSERT_EQ(browse(back, {k(keys::letter('t')), k(keys::enter), k(keys::left), k(keys::left), k(keys::right)}),
            kStill);
  EXPECT_EQ(back.row(1).rfind("=== <0003>", 0), 0u) << back.dump();
  // Three times LEFT from 1 reads 6 (thread row 4); RETURN puts the cursor there.
  ListScenario returned(conversations());
  ASSERT_EQ(browse(returned, {k(keys::letter('t')), k(keys::enter), k(keys::left), k(keys::left), k(keys::left),
                              k(keys::enter)}),
            kStill);
  EXPECT_TRUE(returned.mark_on_row(6)) << returned.dump();
  EXPECT_EQ(returned.row(6).substr(0, 7), " 000006");
  // The base-note key still goes to the base note; RETURN puts the cursor on
  // it, found in thread order.
  ListScenario base(conversations());
  ASSERT_EQ(browse(base, {k(keys::letter('t')), k(keys::down), k(keys::down), k(keys::down), k(keys::enter),
                          k(keys::fkey(1)), k(keys::enter)}),
            kStill);
  EXPECT_TRUE(base.mark_on_row(3)) << base.dump();
}

TEST(ThreadScreen, TheOrderIsKeptForTheNextViewCycle) {
  ListScenario s(conversations());
  s.view().settings.author = 0;
  ASSERT_EQ(browse(s, {k(keys::letter('t')), k(keys::letter('q'))}), ListScenario::kQuit);
  // The next cycle on the same record (a reload, or the log chosen again).
  ASSERT_EQ(browse(s, {}), kStill);
  EXPECT_EQ(entry_rows(s), kWholeInThreadOrder) << s.dump();
  // A new record starts in log order.
  ListScenario fresh(conversations());
  fresh.view().settings.author = 0;
  ASSERT_EQ(browse(fresh, {}), kStill);
  EXPECT_EQ(fresh.row(4), " 000002  PCS00002        RS-232C");
}

TEST(ThreadScreen, PagesInThreadOrderTurnAndKeepTheDepths) {
  // 30 comments on message 1, then 1's second comment after an unrelated base
  // note: page 2 starts inside the thread.
  std::vector<Message> m = numbered_messages(33);
  for (int i = 1; i <= 30; ++i) m[static_cast<size_t>(i)].header = {" -> <0001>"};
  m[32].header = {" -> <0031>"};
  ListScenario s(m);
  s.view().settings.author = 0;
  ASSERT_EQ(browse(s, {k(keys::letter('t')), k(keys::roll_up)}), kStill);
  EXPECT_EQ(s.row(1), "Number   Author          Title                                    Page:2/2");
  // Rows 23 … 30 of the list: comments 23 … 30 of message 1, then 31 with its
  // comment 33, and 32.
  EXPECT_EQ(s.row(3), " 000023  PCS00001      ●+- 題名23") << s.dump();
  EXPECT_EQ(s.row(11), " 000031  PCS00001        +- 題名31");
  EXPECT_EQ(s.row(12), " 000033  PCS00001          +- 題名33");
  EXPECT_EQ(s.row(13), " 000032  PCS00001        題名32");
  EXPECT_EQ(s.row(14), "");
}

}  // namespace
