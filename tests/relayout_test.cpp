// The list and the reader laid out again when the terminal changes its size,
// with no key pressed: the list's pages rebuilt for the new height with the
// cursor on the same entry, a narrowed list kept narrowed, the reader's top
// line kept; and the terminal too small for any screen, where only Q acts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "reader/reader.h"
#include "support/list_scenario.h"
#include "support/reader_scenario.h"

using namespace testing_support;

namespace {

const uint16_t kDown = key(scan::down), kPageOn = key(scan::roll_up), kEnter = key(scan::enter, '\r');

std::string counter(const std::string& heads_row) { return heads_row.size() > 66 ? heads_row.substr(66) : ""; }

// The entry line's number column on row r.
std::string number_on_row(ListScenario& l, int r) { return l.row(r).substr(0, 7); }

struct ListCase {
  const char* what;
  std::initializer_list<uint16_t> keys;
  int text_rows;  // after the keys
  std::string counter;
  int mark_row;
  std::string entry;  // the number on the mark's row
};

// 100 messages on an 80 x 25 terminal; the cursor taken to entry 50 (page 3,
// row 6 at 22 a page) and the terminal then resized.
TEST(ListRelayout, TheCursorStaysOnItsEntryAtEverySize) {
  const ListCase cases[] = {
      {"no change", {kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn}, 24, "Page:3/5", 8, " 000050"},
      {"80 x 10: pages of 7",
       {kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn, resize_to(10)},
       9,
       "Page:8/15",
       3,
       " 000050"},
      {"80 x 5: pages of 2",
       {kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn, resize_to(5)},
       4,
       "Page:25/50",
       4,
       " 000050"},
      {"80 x 60: pages of 39, the most",
       {kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn, resize_to(60)},
       41,
       "Page:2/3",
       13,
       " 000050"},
      {"smaller and back: the page it was on",
       {kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn, resize_to(5), resize_to(12), resize_to(25)},
       24,
       "Page:3/5",
       8,
       " 000050"},
      // Keys after the change work on the new pages.
      {"80 x 10, then DOWN and a page on",
       {kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn, resize_to(10), kDown, kPageOn},
       9,
       "Page:9/15",
       4,
       " 000058"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(numbered_messages(100), 24);
    EXPECT_EQ(l.browse(c.keys), ListScenario::kStillBrowsing);
    EXPECT_EQ(l.console().rows(), c.text_rows);
    EXPECT_EQ(counter(l.row(1)), c.counter) << l.dump();
    EXPECT_EQ(l.mark_rows(), 1) << l.dump();
    EXPECT_TRUE(l.mark_on_row(c.mark_row)) << l.dump();
    EXPECT_EQ(number_on_row(l, c.mark_row), c.entry);
    // Every row of the page is drawn, and nothing below it.
    const int per_page = c.text_rows - 2;
    const int first = (std::stoi(c.counter.substr(5)) - 1) * per_page + 1;
    for (int s = 0; s < per_page; ++s) {
      char number[8];
      std::snprintf(number, sizeof number, " %06d", first + s);
      EXPECT_EQ(number_on_row(l, s + 3), first + s <= 100 ? std::string(number) : std::string()) << s;
    }
  }
}

// Messages by two authors in turn: the list narrowed to one of them stays
// narrowed when the page height changes.
TEST(ListRelayout, ANarrowedListStaysNarrowed) {
  std::vector<Message> messages = numbered_messages(60);
  for (Message& m : messages) {
    if (m.number % 2 == 0) {
      m.id = "PCS00002";
      m.name = "鈴木花子";
    }
  }
  ListScenario l(messages, 24);
  // DOWN onto message 2 (鈴木花子), I narrows to her 30 messages; four more
  // DOWNs: message 10; then 80 x 6 gives pages of 3.
  EXPECT_EQ(l.browse({kDown, key(scan::i, 'i'), kDown, kDown, kDown, kDown, resize_to(6)}),
            ListScenario::kStillBrowsing);
  EXPECT_EQ(get_filtered(l.view()), 1);
  EXPECT_EQ(l.view().last_index, 29);
  EXPECT_EQ(counter(l.row(1)), "Page:2/10") << l.dump();
  EXPECT_TRUE(l.mark_on_row(4)) << l.dump();
  EXPECT_EQ(number_on_row(l, 3), " 000008");
  EXPECT_EQ(number_on_row(l, 4), " 000010");
  EXPECT_EQ(number_on_row(l, 5), " 000012");
}

// Reading, then a size change in the reader, then RETURN: the list comes back
// for the new height with the cursor on the message read; ESC puts it back
// where reading began, counted for the new height.
TEST(ListRelayout, AfterReadingAtAnotherSize) {
  {
    ListScenario l(numbered_messages(100), 24);
    EXPECT_EQ(l.browse({kDown, kDown, kPageOn, kEnter, key(scan::left), resize_to(10), kEnter}),
              ListScenario::kStillBrowsing);
    // Entry 25 was read, then LEFT to entry 26: the cursor on 26, page 4 of 7s.
    EXPECT_EQ(counter(l.row(1)), "Page:4/15") << l.dump();
    EXPECT_TRUE(l.mark_on_row(7)) << l.dump();
    EXPECT_EQ(number_on_row(l, 7), " 000026");
  }
  {
    ListScenario l(numbered_messages(100), 24);
    EXPECT_EQ(l.browse({kDown, kDown, kPageOn, kEnter, resize_to(5), esc_key()}), ListScenario::kStillBrowsing);
    EXPECT_EQ(counter(l.row(1)), "Page:13/50") << l.dump();
    EXPECT_TRUE(l.mark_on_row(3)) << l.dump();
    EXPECT_EQ(number_on_row(l, 3), " 000025");
  }
}

// Below 80 x 5 nothing acts but Q: the keys typed meanwhile are lost, the list
// is as it was when the terminal is large enough again, and Q quits.
TEST(ListRelayout, TooSmallOnlyQActs) {
  {
    ListScenario l(numbered_messages(30), 24);
    EXPECT_EQ(l.browse({kDown, resize_to(4), kDown, kDown, kEnter, esc_key(), key(scan::i, 'i'), resize_to(25), kDown}),
              ListScenario::kStillBrowsing);
    EXPECT_EQ(l.console().rows(), 24);
    EXPECT_TRUE(l.mark_on_row(5)) << l.dump();
    EXPECT_EQ(get_filtered(l.view()), 0);
  }
  {
    ListScenario l(numbered_messages(30), 24);
    EXPECT_EQ(l.browse({kDown, resize_to(3), key(scan::q, 'q')}), ListScenario::kQuit);
  }
}

// ---- the help screen -------------------------------------------------------

// Help laid out again on a size change (no key that returns), the page that
// holds the first line shown before; the list behind it follows the new size
// once help returns.
TEST(HelpRelayout, FollowsTheTerminalAndTheListFollowsAfterIt) {
  ListScenario full(numbered_messages(100), 24);
  ASSERT_EQ(full.browse({keys::question}), ListScenario::kStillBrowsing);
  const std::string tenth_line = full.row(11);
  ASSERT_FALSE(tenth_line.empty());

  {
    // On 80 x 6 (three lines a page), three pages on: line 9 on top; grown to
    // 80 x 12 (nine a page), the page that holds it.
    ListScenario l(numbered_messages(100), 5);
    EXPECT_EQ(l.browse({keys::question, kPageOn, kPageOn, kPageOn, resize_to(12)}), ListScenario::kStillBrowsing);
    EXPECT_EQ(l.row(1).rfind("VELDIS  Keys of the list", 0), 0u) << l.dump();
    EXPECT_EQ(l.row(2), tenth_line) << l.dump();
    EXPECT_EQ(l.row(11).rfind("PageDown/Space", 0), 0u) << "the footer on the last row";
  }
  {
    ListScenario l(numbered_messages(100), 24);
    EXPECT_EQ(l.browse({kDown, kDown, kDown, kDown, kDown, kPageOn, kPageOn, keys::question, resize_to(6),
                        keys::letter('x')}),
              ListScenario::kStillBrowsing);
    EXPECT_EQ(counter(l.row(1)), "Page:17/34") << l.dump();
    EXPECT_TRUE(l.mark_on_row(4)) << l.dump();
    EXPECT_EQ(number_on_row(l, 4), " 000050");
    EXPECT_EQ(number_on_row(l, 5), " 000051");
  }
}

// ---- the reader ----------------------------------------------------------

// The reader still waiting for a key when the script ran out.
constexpr std::nullopt_t kStillReading = std::nullopt;

std::optional<ReadEnd> read(ReaderScenario& r) {
  return platform::end_unless_keys_run_out([&] { return read_messages(r.view(), ReadMode::interactive); });
}

// The reader's messages read "line <k>" on their line k (counted_message).
TEST(ReaderRelayout, TheMessageStaysAndItsTopLineStays) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> keys;
    std::vector<std::string> rows;  // the text screen afterwards
  };
  const Case cases[] = {
      // SPACE and three DOWNs: line 26 on top.
      {"80 x 10", {key(scan::space), kDown, kDown, kDown, resize_to(10)},
       {"line 26", "line 27", "line 28", "line 29", "line 30", "line 31", "line 32", "line 33"}},
      {"80 x 5", {key(scan::space), kDown, kDown, kDown, resize_to(5)}, {"line 26", "line 27", "line 28"}},
      {"80 x 30", {key(scan::space), kDown, kDown, kDown, resize_to(30)},
       {"line 26", "line 27", "line 28", "line 29", "line 30", "line 31", "line 32", "line 33",
        "line 34", "line 35", "line 36", "line 37", "line 38", "line 39", "line 40", "line 41",
        "line 42", "line 43", "line 44", "line 45", "line 46", "line 47", "line 48", "line 49",
        "line 50", "line 51", "line 52", "line 53"}},
      {"80 x 5 and back", {key(scan::space), kDown, kDown, kDown, resize_to(5), resize_to(25)},
       {"line 26", "line 27", "line 28", "line 29", "line 30", "line 31", "line 32", "line 33",
        "line 34", "line 35", "line 36", "line 37", "line 38", "line 39", "line 40", "line 41",
        "line 42", "line 43", "line 44", "line 45", "line 46", "line 47", "line 48"}},
      // Keys after the change page by the new screenful.
      {"80 x 10, then SPACE", {key(scan::space), resize_to(10), key(scan::space)},
       {"line 31", "line 32", "line 33", "line 34", "line 35", "line 36", "line 37", "line 38"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderScenario r({counted_message(1, 200), counted_message(2, 5)}, 24);
    r.cursor_to(0);
    r.keys(c.keys);
    EXPECT_EQ(read(r), kStillReading);
    EXPECT_EQ(r.history(), std::vector<int>({0})) << "the same message";
    EXPECT_TRUE(r.screen_is(c.rows));
    EXPECT_EQ(r.console().fkey_label(1), " Base");
  }
}

// Near the end of a message a larger screen moves the top line back, only as
// far as a full screen needs; a smaller one leaves it.
TEST(ReaderRelayout, MovedBackOnlyForAFullScreen) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> keys;
    std::vector<std::string> rows;
  };
  // 40 lines: SPACE shows lines 23 … 38 (line 39 is the one before the
  // sentinel, never drawn).
  const Case cases[] = {
      {"the short last screen", {key(scan::space)},
       {"line 23", "line 24", "line 25", "line 26", "line 27", "line 28", "line 29", "line 30",
        "line 31", "line 32", "line 33", "line 34", "line 35", "line 36", "line 37", "line 38"}},
      {"80 x 30: back to line 11", {key(scan::space), resize_to(30)},
       {"line 11", "line 12", "line 13", "line 14", "line 15", "line 16", "line 17", "line 18",
        "line 19", "line 20", "line 21", "line 22", "line 23", "line 24", "line 25", "line 26",
        "line 27", "line 28", "line 29", "line 30", "line 31", "line 32", "line 33", "line 34",
        "line 35", "line 36", "line 37", "line 38"}},
      {"80 x 60: the whole message from line 0", {key(scan::space), resize_to(60)},
       {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1",
        "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9",
        "line 10", "line 11", "line 12", "line 13", "line 14", "line 15", "line 16", "line 17",
        "line 18", "line 19", "line 20", "line 21", "line 22", "line 23", "line 24", "line 25",
        "line 26", "line 27", "line 28", "line 29", "line 30", "line 31", "line 32", "line 33",
        "line 34", "line 35", "line 36", "line 37", "line 38"}},
      {"80 x 10: the top line stays", {key(scan::space), resize_to(10)},
       {"line 23", "line 24", "line 25", "line 26", "line 27", "line 28", "line 29", "line 30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderScenario r({counted_message(1, 40), counted_message(2, 5)}, 24);
    r.cursor_to(0);
    r.keys(c.keys);
    EXPECT_EQ(read(r), kStillReading);
    EXPECT_TRUE(r.screen_is(c.rows));
  }
}

// Too small while reading: the keys typed meanwhile are lost (all but Q,
// which ends the program), the same screen when it is large enough again.
TEST(ReaderRelayout, TooSmallNothingActs) {
  ReaderScenario r({counted_message(1, 200), counted_message(2, 5)}, 24);
  r.cursor_to(0);
  r.keys({kDown, resize_to(4), key(scan::space), kEnter, esc_key(), keys::letter('n'), resize_to(25)});
  EXPECT_EQ(read(r), kStillReading);
  EXPECT_TRUE(r.screen_is({"標題: 題名1",
                          "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9",
                          "line 10", "line 11", "line 12", "line 13", "line 14", "line 15", "line 16", "line 17",
                          "line 18", "line 19", "line 20", "line 21", "line 22", "line 23"}));
  EXPECT_EQ(r.history(), std::vector<int>({0}));
}

}  // namespace
