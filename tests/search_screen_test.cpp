// The search on the screens: "/" in the list narrows it and A widens it
// again, the cursor kept; the reader opens at the first match with every
// match in reverse video, and "/" with RETURN alone finds the next one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "support/list_scenario.h"

namespace {

using testing_support::ListScenario;
using testing_support::Message;
using testing_support::numbered_messages;
using testing_support::sjis;

// 30 messages; 5, 12 and 25 mention the modem, each in another form; 12 far
// down its body, twice.
std::vector<Message> modem_log() {
  std::vector<Message> m = numbered_messages(30);
  m[4].body = {"ﾓﾃﾞﾑを買いました", ""};
  m[24].title = "新しいモデム";
  std::vector<std::string> body;
  for (int k = 1; k <= 40; ++k) body.push_back("行 " + std::to_string(k));
  body[29] = "ここでモデムとﾓﾃﾞﾑ";
  body[34] = "もう一度モデム";
  m[11].body = body;
  return m;
}

// n numbered messages, each body ending in a blank line as the service
// wrote them (the reader never shows a message's last line).
std::vector<Message> blank_ended(int n) {
  std::vector<Message> m = numbered_messages(n);
  for (Message& each : m) each.body.push_back("");
  return m;
}

// One view cycle on the keys: each step a key word, text typed, or the
// terminal resized to 80 columns and this many rows (the label row counted).
struct Step {
  uint16_t key = 0;
  std::string text;
  int rows = 0;
};
Step k(uint16_t key) { return Step{key, "", 0}; }
Step typed(const std::string& text) { return Step{0, text, 0}; }
Step resized(int rows) { return Step{0, "", rows}; }

int browse(ListScenario& s, const std::vector<Step>& steps) {
  std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s", s.log_path().c_str());
  std::snprintf(s.view().log_path, sizeof s.view().log_path, "%s", s.log_path().c_str());
  // The first key comes after the opening has emptied the keyboard buffer.
  s.console().push_key(keys::unknown, false, 1 << 30);
  for (const Step& st : steps) {
    if (st.rows != 0) {
      s.console().push_resize(80, st.rows);
    } else if (st.text.empty()) {
      s.console().push_key(st.key);
    } else {
      s.console().push_text(st.text);
    }
  }
  return platform::run_until_keys_run_out([&] { return browse_log(s.view()); });
}

std::vector<int> list_numbers(LogView& v) {
  std::vector<int> out;
  for (int i = 0; i <= v.last_index; ++i) out.push_back(v.numbers[i]);
  return out;
}

// The share done, as the search shows it on the bottom row.
std::string searching(const std::string& text, int percent) {
  char share[64];
  std::snprintf(share, sizeof share, text::kSearchingFormat, percent);
  return "/" + sjis(text) + "  " + share;
}

TEST(SearchList, NarrowsKeepsTheCursorAndWidensAgain) {
  ListScenario s(modem_log());
  // The cursor on message 8, which does not hold the text: it goes to 12.
  ASSERT_EQ(browse(s, {k(keys::down), k(keys::down), k(keys::down), k(keys::down), k(keys::down), k(keys::down),
                       k(keys::down), k(keys::slash), typed("モデム"), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(list_numbers(s.view()), (std::vector<int>{5, 12, 25}));
  EXPECT_EQ(s.row(1), "Number   Author          Title                                    Page:1/1");
  EXPECT_EQ(s.row(3).substr(0, 7), " 000005");
  EXPECT_EQ(s.row(4).substr(0, 7), " 000012");
  EXPECT_EQ(s.row(5).substr(0, 7), " 000025");
  EXPECT_EQ(s.row(6), "");
  EXPECT_TRUE(s.mark_on_row(4)) << s.dump();
  EXPECT_EQ(s.view().search_on, 1);
  EXPECT_FALSE(s.console().prompt_open());
  EXPECT_EQ(s.console().fkey_label(4), " All ") << "the labels are back";
}

TEST(SearchList, FurtherNarrowingIgnoredAuthorFilterAndAllAgain) {
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::slash), typed("modem"), k(keys::enter),  // nothing: the notice
                       k(keys::unknown), k(keys::slash), typed("ﾓﾃﾞﾑ"), k(keys::enter), k(keys::down),
                       k(keys::letter('i')),  // ignored while narrowed
                       k(keys::slash), typed("もう一度"), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(list_numbers(s.view()), (std::vector<int>{12}));

  ListScenario w(modem_log());
  ASSERT_EQ(browse(w, {k(keys::slash), typed("ﾓﾃﾞﾑ"), k(keys::enter), k(keys::down), k(keys::letter('a'))}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(w.view().last_index, 29);
  EXPECT_EQ(w.view().cur_row, 11) << "the cursor stays on message 12";
  EXPECT_TRUE(w.mark_on_row(14));
  EXPECT_EQ(w.view().search_on, 0);
  EXPECT_EQ(w.view().filtered, 0);
}

TEST(SearchList, NotFoundNoticeThenTheListAsItWas) {
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::down), k(keys::slash), typed("zzz"), k(keys::enter)}), ListScenario::kStillBrowsing);
  EXPECT_EQ(s.row(10), "                         「zzz」が見つかりません。");
  EXPECT_EQ(s.row(13), "                           何かキーを押して下さい。");

  ListScenario after(modem_log());
  ASSERT_EQ(browse(after, {k(keys::down), k(keys::slash), typed("zzz"), k(keys::enter), k(keys::unknown)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(after.view().last_index, 29);
  EXPECT_TRUE(after.mark_on_row(4));
  EXPECT_EQ(after.row(3).substr(0, 7), " 000001");
}

// The search finds what the reader shows: a message holds the text when its
// header line or a line the reader draws holds it. The reader draws neither
// a message's last line (the line before the end sentinel) nor anything from
// a body line holding |end| on, nor the line before that one.
TEST(SearchList, FindsOnlyWhatTheReaderShows) {
  struct Case {
    const char* what;
    std::vector<std::string> body;  // of message 2 of 3
    bool found;
  };
  const std::vector<Case> cases = {
      {"on a line shown", {"ZQXJ", ""}, true},
      {"on the message's last line", {"a", "ZQXJ"}, false},
      {"on the last line but one", {"ZQXJ", "b"}, true},
      {"after a body line holding |end|", {"a |end| b", "ZQXJ", "c"}, false},
      {"just before a body line holding |end|", {"ZQXJ", "|end|", "c"}, false},
  };
  for (const Case& c : cases) {
    std::vector<Message> m = blank_ended(3);
    m[1].body = c.body;
    ListScenario s(m);
    ASSERT_EQ(browse(s, {k(keys::slash), typed("ZQXJ"), k(keys::enter)}), ListScenario::kStillBrowsing) << c.what;
    if (c.found) {
      EXPECT_EQ(list_numbers(s.view()), (std::vector<int>{2})) << c.what;
    } else {
      EXPECT_EQ(s.row(10), "                         「ZQXJ」が見つかりません。") << c.what << "\n" << s.dump();
      EXPECT_EQ(s.view().last_index, 2) << c.what;
    }
  }
}

// However long the text, the share done stays whole on the prompt row: the
// text is cut, on a character, to leave room for it.
TEST(SearchList, TheShareDoneStaysOnTheRowAfterALongText) {
  const std::vector<std::string> texts = {std::string(49, 'x'), std::string(50, 'x'), std::string(52, 'x'),
                                          std::string(60, 'x'), "y" + std::string(58, 'x'),
                                          [] {
                                            std::string t;
                                            for (int n = 0; n < 30; ++n) t += "ア";
                                            return t;
                                          }(),
                                          [] {
                                            std::string t = "x";
                                            for (int n = 0; n < 29; ++n) t += "ア";
                                            return t;
                                          }()};
  for (const std::string& text : texts) {
    ListScenario s(blank_ended(200));
    s.console().set_ms_per_poll(60);
    browse(s, {k(keys::slash), typed(text), k(keys::enter)});
    const std::vector<std::string> rows = s.console().prompts_at_polls();
    ASSERT_EQ(rows.size(), 3u) << text;
    const std::string full = sjis(text);
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string& row = rows[r];
      const std::string share = searching("", static_cast<int>(32 * r)).substr(1);  // "  " and the share
      ASSERT_GE(row.size(), share.size() + 1) << text;
      EXPECT_EQ(row.substr(row.size() - share.size()), share) << "the share cut off: " << row;
      EXPECT_LE(row.size(), 80u) << row;
      // Before it, the text from its start, whole when it fits.
      const std::string shown = row.substr(1, row.size() - share.size() - 1);
      if (1 + full.size() + share.size() <= 80) {
        EXPECT_EQ(shown, full) << text;
      } else {
        const std::string cut_mark = sjis("…");
        ASSERT_GT(shown.size(), cut_mark.size()) << row;
        EXPECT_EQ(shown.substr(shown.size() - cut_mark.size()), cut_mark) << row;
        const std::string head = shown.substr(0, shown.size() - cut_mark.size());
        EXPECT_EQ(full.compare(0, head.size(), head), 0) << row;
        size_t at = 0;  // whole characters of the text
        while (at < head.size()) at += static_cast<uint8_t>(full[at]) >= 0x80 ? 2 : 1;
        EXPECT_EQ(at, head.size()) << "cut inside a character: " << row;
        EXPECT_GE(head.size() + cut_mark.size() + share.size() + 1, 79u) << "the row is used: " << row;
      }
    }
  }
}

TEST(SearchList, EscAtThePromptChangesNothing) {
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::slash), typed("モデ"), k(keys::esc), k(keys::unknown)}), ListScenario::kStillBrowsing);
  EXPECT_EQ(s.view().last_index, 29);
  EXPECT_EQ(s.view().search_on, 0);
  EXPECT_FALSE(s.console().prompt_open());
}

TEST(SearchList, ThePromptShowsTheTextWithTheCursorAfterIt) {
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::slash), typed("ｱモ"), k(keys::backspace), typed("x😀")}), ListScenario::kStillBrowsing);
  EXPECT_EQ(s.console().prompt_line(), "/" + sjis("ｱ") + "x");
  EXPECT_EQ(s.console().prompt_cursor(), 3);
  EXPECT_EQ(s.console().alerts(), 1) << "the emoji has no Shift_JIS form";
}

TEST(SearchList, ALongSearchShowsItsShareAndEscStopsIt) {
  ListScenario s(blank_ended(200));
  s.console().set_ms_per_poll(60);
  // The ESC waits behind the first few looks at the keyboard.
  std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s", s.log_path().c_str());
  std::snprintf(s.view().log_path, sizeof s.view().log_path, "%s", s.log_path().c_str());
  s.console().push_key(keys::slash, false, 1 << 30);
  s.console().push_text("本文");
  s.console().push_key(keys::enter);
  platform::run_until_keys_run_out([&] { return browse_log(s.view()); });
  EXPECT_EQ(s.view().last_index, 199) << "every message holds it";
  EXPECT_EQ(s.view().search_on, 1);

  ListScenario stopped(blank_ended(200));
  stopped.console().set_ms_per_poll(60);
  std::snprintf(stopped.view().file_spec, sizeof stopped.view().file_spec, "%s", stopped.log_path().c_str());
  std::snprintf(stopped.view().log_path, sizeof stopped.view().log_path, "%s", stopped.log_path().c_str());
  stopped.console().push_key(keys::slash, false, 1 << 30);
  stopped.console().push_text("本文 1");
  stopped.console().push_key(keys::enter);
  stopped.console().push_key(keys::esc, false, 2);
  platform::run_until_keys_run_out([&] { return browse_log(stopped.view()); });
  EXPECT_EQ(stopped.view().last_index, 199) << "stopped: the list as it was";
  EXPECT_EQ(stopped.view().search_on, 0);
}

// The clock moves 60 ms at every look at the keyboard: the search of 200
// messages looks at it before the first entry, after the first read and
// every 64 entries. The line shows once 100 ms have gone by, with the share
// done; ESC then stops the search and the list is as it was, the cursor on
// its entry. A search over before 100 ms shows no such line.
TEST(SearchList, ALongSearchShowsTheShareDoneAndEscLeavesTheListAsItWas) {
  auto scenario = [](int ms_per_poll) {
    auto s = std::make_unique<ListScenario>(blank_ended(200));
    s->console().set_ms_per_poll(ms_per_poll);
    std::vector<Step> steps = {k(keys::down), k(keys::down), k(keys::roll_up), k(keys::slash), typed("本文 1"),
                               k(keys::enter)};
    browse(*s, steps);
    return s;
  };
  // The list before the search: the same keys without it.
  ListScenario before(blank_ended(200));
  ASSERT_EQ(browse(before, {k(keys::down), k(keys::down), k(keys::roll_up)}), ListScenario::kStillBrowsing);

  ListScenario stopped(blank_ended(200));
  stopped.console().set_ms_per_poll(60);
  std::snprintf(stopped.view().file_spec, sizeof stopped.view().file_spec, "%s", stopped.log_path().c_str());
  std::snprintf(stopped.view().log_path, sizeof stopped.view().log_path, "%s", stopped.log_path().c_str());
  stopped.console().push_key(keys::unknown, false, 1 << 30);
  for (uint16_t key : {keys::down, keys::down, keys::roll_up, keys::slash}) stopped.console().push_key(key);
  stopped.console().push_text("本文 1");
  stopped.console().push_key(keys::enter);
  // ESC comes at the fourth look at the keyboard of the search.
  stopped.console().push_key(keys::esc, false, 3);
  ASSERT_EQ(platform::run_until_keys_run_out([&] { return browse_log(stopped.view()); }), ListScenario::kStillBrowsing);
  EXPECT_EQ(stopped.console().prompts_at_polls(),
            (std::vector<std::string>{searching("本文 1", 0), searching("本文 1", 32)}))
      << "the first look at 60 ms shows nothing, the next ones the share";
  EXPECT_FALSE(stopped.console().prompt_open());
  EXPECT_EQ(stopped.view().last_index, 199);
  EXPECT_EQ(stopped.view().search_on, 0);
  EXPECT_EQ(stopped.dump(), before.dump()) << "the list as it was";
  EXPECT_EQ(stopped.console().fkey_label(1), before.console().fkey_label(1));

  // Not stopped: the search runs to its end, its share shown on the way.
  auto done = scenario(60);
  EXPECT_EQ(done->console().prompts_at_polls(),
            (std::vector<std::string>{searching("本文 1", 0), searching("本文 1", 32), searching("本文 1", 64)}));
  EXPECT_EQ(done->view().search_on, 1);
  // A quick search shows no line.
  auto quick = scenario(10);
  EXPECT_TRUE(quick->console().prompts_at_polls().empty());
  EXPECT_EQ(quick->view().search_on, 1);
}

// A size change while the prompt is open lays the list out again at once,
// the prompt open with its text; the search then works on the new pages.
TEST(SearchList, ASizeChangeAtThePromptLaysTheListOutAtOnce) {
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::down), k(keys::down), k(keys::down), k(keys::slash), typed("モデ"), resized(10)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(s.console().rows(), 9);
  EXPECT_EQ(s.view().lines_per_page, 7);
  EXPECT_TRUE(s.console().prompt_open());
  EXPECT_EQ(s.console().prompt_line(), "/" + sjis("モデ"));
  EXPECT_EQ(s.row(1).substr(66), "Page:1/5") << s.dump();
  EXPECT_EQ(s.row(3).substr(0, 7), " 000001");
  EXPECT_EQ(s.row(9).substr(0, 7), " 000007") << "the page of 7, drawn while the prompt is open";
  EXPECT_TRUE(s.mark_on_row(6)) << s.dump();

  ListScenario then(modem_log());
  ASSERT_EQ(browse(then, {k(keys::down), k(keys::down), k(keys::down), k(keys::slash), typed("モデ"), resized(10),
                          typed("ム"), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(list_numbers(then.view()), (std::vector<int>{5, 12, 25}));
  EXPECT_EQ(then.row(3).substr(0, 7), " 000005");
  EXPECT_TRUE(then.mark_on_row(3)) << then.dump();
  EXPECT_EQ(then.row(6), "") << "three entries on the page of 7";
}

bool reverse_at(ListScenario& s, int column, int row) { return s.console().cell(column, row).reverse; }

TEST(SearchReader, OpensAtTheFirstMatchInReverseVideoAndRepeats) {
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::slash), typed("モデム"), k(keys::enter), k(keys::down), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  // Message 12: header line, title line, body lines 行 1 … ; the match is in
  // buffer 31, now on row 1.
  EXPECT_EQ(s.row(1), "ここでモデムとﾓﾃﾞﾑ") << s.dump();
  EXPECT_FALSE(reverse_at(s, 6, 1));
  for (int c = 7; c <= 12; ++c) EXPECT_TRUE(reverse_at(s, c, 1)) << c;  // モデム
  EXPECT_FALSE(reverse_at(s, 13, 1));
  for (int c = 15; c <= 18; ++c) EXPECT_TRUE(reverse_at(s, c, 1)) << c;  // ﾓﾃﾞﾑ
  EXPECT_EQ(s.row(6), "もう一度モデム");
  EXPECT_TRUE(reverse_at(s, 9, 6));
  EXPECT_FALSE(reverse_at(s, 1, 2));
  EXPECT_EQ(s.console().fkey_label(1), " Base");

  ListScenario again(modem_log());
  ASSERT_EQ(browse(again, {k(keys::slash), typed("モデム"), k(keys::enter), k(keys::down), k(keys::enter),
                           k(keys::slash), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(again.row(1), "もう一度モデム") << "RETURN alone: the same text, the next line";

  ListScenario end(modem_log());
  ASSERT_EQ(browse(end, {k(keys::slash), typed("モデム"), k(keys::enter), k(keys::down), k(keys::enter),
                         k(keys::slash), k(keys::enter), k(keys::slash), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(end.row(10), "                         「モデム」が見つかりません。") << end.dump();
}

// The reader's "/" brings no line to the top that the reader does not show:
// with the next match on the message's last line, the notice.
TEST(SearchReader, TheNextMatchOnALineNotShownIsNotFound) {
  std::vector<Message> m = blank_ended(3);
  m[1].body = {"ZQXJ one", "two", "ZQXJ last"};
  ListScenario s(m);
  ASSERT_EQ(browse(s, {k(keys::slash), typed("ZQXJ"), k(keys::enter), k(keys::enter), k(keys::slash), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(s.row(10), "                         「ZQXJ」が見つかりません。") << s.dump();

  ListScenario back(m);
  ASSERT_EQ(browse(back, {k(keys::slash), typed("ZQXJ"), k(keys::enter), k(keys::enter), k(keys::slash),
                          k(keys::enter), k(keys::unknown)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(back.row(1), "ZQXJ one") << "the screen as it was: " << back.dump();
  EXPECT_EQ(back.row(2), "two");
  EXPECT_EQ(back.row(3), "");
}

// In the reader, a size change while the prompt is open draws the message
// again at once for the new height (here larger: the top line moved back for
// a full screen), the prompt open with its text; the search then finds the
// next line after the new top.
TEST(SearchReader, ASizeChangeAtThePromptDrawsTheMessageAgainAtOnce) {
  const std::vector<Step> to_the_match = {k(keys::slash), typed("モデム"), k(keys::enter), k(keys::down),
                                          k(keys::enter)};
  std::vector<Step> steps = to_the_match;
  for (const Step& st : {k(keys::slash), typed("もう"), resized(30)}) steps.push_back(st);
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, steps), ListScenario::kStillBrowsing);
  EXPECT_EQ(s.console().rows(), 29);
  EXPECT_TRUE(s.console().prompt_open());
  EXPECT_EQ(s.console().prompt_line(), "/" + sjis("もう"));
  // A full screen of the message's end, drawn while the prompt is open.
  EXPECT_EQ(s.row(1), "行 12") << s.dump();
  EXPECT_EQ(s.row(19), "ここでモデムとﾓﾃﾞﾑ");
  EXPECT_EQ(s.row(28), "行 39");

  for (const Step& st : {typed("一度"), k(keys::enter)}) steps.push_back(st);
  ListScenario then(modem_log());
  ASSERT_EQ(browse(then, steps), ListScenario::kStillBrowsing);
  EXPECT_EQ(then.row(1), "もう一度モデム") << then.dump();
  EXPECT_EQ(then.row(5), "行 39");
  EXPECT_FALSE(then.console().prompt_open());
}

TEST(SearchReader, OneLineStepsScrollAndDrawTheNewLineHighlighted) {
  // "行 2" is in 行 2 and 行 20 … 行 29: the reading starts at 行 2, buffer 3.
  ListScenario s(modem_log());
  ASSERT_EQ(browse(s, {k(keys::slash), typed("行 2"), k(keys::enter), k(keys::down), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  ASSERT_EQ(s.row(1), "行 2") << s.dump();
  const int scrolls_before = s.console().scrolls();

  ListScenario t(modem_log());
  ASSERT_EQ(browse(t, {k(keys::slash), typed("行 2"), k(keys::enter), k(keys::down), k(keys::enter), k(keys::down)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(t.console().scrolls(), scrolls_before + 1) << "a step still moves the rows";
  EXPECT_EQ(t.row(1), "行 3");
  // The line that came in on row 23 is buffer 4 + 22, 行 25, its match shown.
  EXPECT_EQ(t.row(23), "行 25");
  for (int c = 1; c <= 4; ++c) EXPECT_TRUE(reverse_at(t, c, 23)) << c;
  EXPECT_FALSE(reverse_at(t, 5, 23));
  EXPECT_TRUE(reverse_at(t, 1, 22)) << "行 24 above it kept its highlight";

  // UP brings 行 2 back onto row 1, highlighted.
  ListScenario u(modem_log());
  ASSERT_EQ(browse(u, {k(keys::slash), typed("行 2"), k(keys::enter), k(keys::down), k(keys::enter), k(keys::down),
                       k(keys::up)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(u.row(1), "行 2");
  EXPECT_TRUE(reverse_at(u, 1, 1));
  EXPECT_EQ(u.console().inserted_lines(), t.console().inserted_lines() + 2) << "a step back inserts two lines";
}

TEST(SearchReader, AInTheListEndsTheHighlight) {
  // ESC back to the list, A: the text no longer shows in the reader.
  ListScenario a(modem_log());
  ASSERT_EQ(browse(a, {k(keys::slash), typed("モデム"), k(keys::enter), k(keys::down), k(keys::enter),
                       k(keys::enter), k(keys::letter('a')), k(keys::enter)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(a.view().search_on, 0);
  EXPECT_EQ(a.row(1).substr(0, 9), "=== <0012") << "no search: the reading starts at the header line";
}

}  // namespace
