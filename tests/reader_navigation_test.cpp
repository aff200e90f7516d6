// Finding and loading messages with the reading history: the four modes of
// goto_message, the look-ups in the full list, the not-found notices and
// draw_text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "log/text_loader.h"
#include "reader/navigation.h"
#include "support/reader_scenario.h"

using namespace testing_support;

namespace {

using Rows = std::vector<std::string>;

// On the 80 x 25 console (L = 22) every message of linked_log fits on one
// screen. 0: base note 10 with a comment link to 14; 1: comment 11 to 10 with
// a link to 15; 2: comment 12 to 99 (missing) with a link to 98 (missing);
// 3: base note 13 without links; 4: comment 14 to 10 without a link; 5: base
// note 15, the last entry. Body lines read "line <k>" on line k.
std::vector<Message> linked_log() {
  return {counted_message(10, 6, {" => <0014> 91/05/13 コメントあり"}),
          counted_message(11, 8, {" -> <0010> 91/05/12 へのコメント", " => <0015> 91/05/14 コメントあり"}),
          counted_message(12, 6, {" -> <0099> 別のログ", " => <0098> これも無い"}),
          counted_message(13, 10),
          counted_message(14, 8, {" -> <0010> 91/05/12 へのコメント"}),
          counted_message(15, 3)};
}

// What linked_log's messages show, each but its last line (the one right
// before the sentinel).
const Rows kShown10 = {"=== <0010> 91/05/12 23:45, PCS00001 (山田太郎)", " => <0014> 91/05/13 コメントあり",
                       "標題: 題名10", "line 3", "line 4"};
const Rows kShown13 = {"=== <0013> 91/05/12 23:45, PCS00001 (山田太郎)",
                       "標題: 題名13",
                       "line 2",
                       "line 3",
                       "line 4",
                       "line 5",
                       "line 6",
                       "line 7",
                       "line 8"};
const Rows kShown14 = {"=== <0014> 91/05/12 23:45, PCS00001 (山田太郎)", " -> <0010> 91/05/12 へのコメント",
                       "標題: 題名14", "line 3", "line 4", "line 5", "line 6"};
const Rows kShown15 = {"=== <0015> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名15"};

// Reads message i of the list the way the reader's first call does.
int16_t open_entry(ReaderScenario& r, int i) {
  r.cursor_to(i);
  return goto_message(r.view(), GotoTarget::list_cursor, GotoShow::drawn);
}

}  // namespace

TEST(Navigation, ModeZeroPushesTheEntryUnderTheCursorAndDrawsIt) {
  ReaderScenario r(linked_log());
  EXPECT_EQ(open_entry(r, 3), 10);
  EXPECT_EQ(r.history(), std::vector<int>({3}));
  EXPECT_TRUE(r.screen_is(kShown13));
}

TEST(Navigation, ModeZeroRefusesACursorOutsideTheList) {
  ReaderScenario r(linked_log());
  ASSERT_EQ(open_entry(r, 1), 8);
  const std::string before = r.dump();
  for (int i : {-1, 6, 40}) {
    SCOPED_TRACE(i);
    r.cursor_to(i);
    EXPECT_EQ(goto_message(r.view(), GotoTarget::list_cursor, GotoShow::drawn), -1);
    EXPECT_EQ(r.history(), std::vector<int>({1}));
    EXPECT_EQ(r.dump(), before);
  }
}

TEST(Navigation, TheEarlierOfTwoEntriesWithTheSameNumberIsAlwaysTaken) {
  std::vector<Message> m = {message_of(1, 3), message_of(2, 3), message_of(1, 4), message_of(3, 3)};
  m[3].header = {" -> <0001> 同じ番号へ"};
  ReaderScenario r(m);
  EXPECT_EQ(open_entry(r, 2), 3);  // the cursor on the later 0001 opens the earlier one
  EXPECT_EQ(r.history(), std::vector<int>({0}));
  r.view().history_depth = 0;
  ASSERT_EQ(open_entry(r, 3), 4);
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), 3);
  EXPECT_EQ(r.history(), std::vector<int>({3, 0}));
}

TEST(Navigation, ModeOneFollowsTheCommentMarkerToTheBaseNote) {
  ReaderScenario r(linked_log());
  ASSERT_EQ(open_entry(r, 4), 8);
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), 6);
  EXPECT_EQ(r.history(), std::vector<int>({4, 0}));
  EXPECT_TRUE(r.screen_is(kShown10));
}

TEST(Navigation, ModeTwoFollowsTheLinkOrElseTheMarker) {
  struct Case {
    const char* name;
    int from;
    int16_t result;
    std::vector<int> history;
    const Rows& rows;
  } cases[] = {
      {"a base note with a link opens the comment", 0, 8, {0, 4}, kShown14},
      {"a link to the very last entry", 1, 3, {1, 5}, kShown15},
      {"a comment without a link opens its base note", 4, 6, {4, 0}, kShown10},
      {"a base note without a link: refused, no notice", 3, -1, {3}, kShown13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(linked_log());
    open_entry(r, c.from);
    const std::string before = r.dump();
    EXPECT_EQ(goto_message(r.view(), GotoTarget::comment, GotoShow::drawn), c.result);
    EXPECT_EQ(r.history(), c.history);
    if (c.result < 0) {
      EXPECT_EQ(r.dump(), before);
      draw_text(r.view(), 0);  // the buffers keep the message shown
    }
    EXPECT_TRUE(r.screen_is(c.rows));
  }
}

TEST(Navigation, ModeOneOnABaseNoteIsRefusedWithoutNotice) {
  ReaderScenario r(linked_log());
  ASSERT_EQ(open_entry(r, 0), 6);
  const std::string before = r.dump();
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), -1);
  EXPECT_EQ(r.dump(), before);
  EXPECT_EQ(r.history(), std::vector<int>({0}));
}

TEST(Navigation, AMissingBaseNoteOrCommentShowsItsNoticeAndWaitsForAKey) {
  struct Case {
    GotoTarget target;
    const char* notice;  // row 10, from column 26
  } cases[] = {{GotoTarget::base_note, "                         ベースノートが見つかりません。"},
               {GotoTarget::comment, "                         コメントが見つかりません。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target));
    ReaderScenario r(linked_log());
    ASSERT_EQ(open_entry(r, 2), 6);
    r.keys({key(scan::space)});
    EXPECT_EQ(goto_message(r.view(), c.target, GotoShow::drawn), -1);
    EXPECT_EQ(r.console().keys_left(), 0u);  // the key was taken and discarded
    EXPECT_EQ(r.history(), std::vector<int>({2}));
    EXPECT_TRUE(r.screen_is({"", "", "", "", "", "", "", "", "", c.notice, "", "",
                             "                           何かキーを押して下さい。"}));
    EXPECT_EQ(r.console().cell(26, 10).color, 14 & 7);
    EXPECT_EQ(r.console().cell(28, 13).color, 14 & 7);
    // The buffers still hold comment 12.
    draw_text(r.view(), 0);
    EXPECT_TRUE(r.screen_is({"=== <0012> 91/05/12 23:45, PCS00001 (山田太郎)", " -> <0099> 別のログ",
                             " => <0098> これも無い", "標題: 題名12", "line 4"}));
  }
}

TEST(Navigation, MarkerSearchesStopAtTheSentinel) {
  // A longer message with its comment marker in line 2 and its link in line 3,
  // then messages too short to hold either: the markers left in the buffers
  // after the sentinel belong to the longer one and are not followed.
  std::string log = crlf(sjis(
      "=== <0020> 91/05/12 23:45, PCS00001 (山田太郎)\n"
      "91/05/12\n"
      " -> <0021> 長い方のマーカー\n"
      " => <0022> 長い方のリンク\n"
      "標題: 長い\n"
      "本文\n"
      "=== <0021> 91/05/12 23:46, PCS00002 (鈴木花子)\n"
      "=== <0022> 91/05/12 23:47, PCS00003 (佐藤次郎)\n"
      "標題: 短い\n"
      "=== <0023> 91/05/12 23:48, PCS00004 (田中一郎)\n"));
  ReaderScenario r(log);
  ASSERT_EQ(open_entry(r, 0), 6);
  r.view().history_depth = 0;
  ASSERT_EQ(open_entry(r, 1), 1);  // header line only: the sentinel in buffer 1
  ASSERT_EQ(r.line(2), " -> <0021> 長い方のマーカー");
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), -1);
  EXPECT_EQ(r.history(), std::vector<int>({1}));

  r.view().history_depth = 0;
  ASSERT_EQ(open_entry(r, 0), 6);
  r.view().history_depth = 0;
  ASSERT_EQ(open_entry(r, 2), 2);  // the sentinel in buffer 2
  ASSERT_EQ(r.line(3), " => <0022> 長い方のリンク");
  const std::string before = r.dump();
  EXPECT_EQ(goto_message(r.view(), GotoTarget::comment, GotoShow::drawn), -1);
  EXPECT_EQ(r.history(), std::vector<int>({2}));
  EXPECT_EQ(r.dump(), before);
}

TEST(Navigation, MarkersAreLookedForOnlyInTheFirstThreeAndFiveLines) {
  std::vector<Message> m = {message_of(1, 3), message_of(2, 10), message_of(3, 10)};
  m[1].header = {"a", "b", " -> <0001> 四行目のマーカー"};  // line 3: too late for mode 1
  m[2].header = {"a", "b", "c", "d", " => <0001> 六行目のリンク"};  // line 5: too late for mode 2
  ReaderScenario r(m);
  open_entry(r, 1);
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), -1);
  r.view().history_depth = 0;
  open_entry(r, 2);
  EXPECT_EQ(goto_message(r.view(), GotoTarget::comment, GotoShow::drawn), -1);
  EXPECT_EQ(r.history(), std::vector<int>({2}));
}

TEST(Navigation, TheHistoryHoldsAHundredEntries) {
  ReaderScenario r(linked_log());
  ASSERT_EQ(open_entry(r, 4), 8);
  for (int p = 2; p <= 99; ++p) r.view().history[p] = static_cast<int16_t>(p % 2 == 0 ? 0 : 4);
  r.view().history_depth = 99;
  // The top (4, a comment) is loaded; with 99 entries one more push succeeds.
  ASSERT_EQ(goto_message(r.view(), GotoTarget::history_top, GotoShow::drawn), 8);
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), 6);
  EXPECT_EQ(r.view().history_depth, 100);
  EXPECT_EQ(r.view().history[100], 0);

  // With 100 every target is refused, the history top too; nothing changes.
  const std::string screen = r.dump();
  std::string buffers(r.view().lines[0], kLineSlots * kLineBytes);
  r.cursor_to(3);
  for (GotoTarget target :
       {GotoTarget::list_cursor, GotoTarget::base_note, GotoTarget::comment, GotoTarget::history_top}) {
    SCOPED_TRACE(static_cast<int>(target));
    EXPECT_EQ(goto_message(r.view(), target, GotoShow::drawn), -1);
    EXPECT_EQ(r.view().history_depth, 100);
    EXPECT_EQ(r.dump(), screen);
    EXPECT_EQ(std::string(r.view().lines[0], kLineSlots * kLineBytes), buffers);
  }
}

TEST(Navigation, TheHistoryTopLoadsAgainAndQuietLeavesTheScreen) {
  ReaderScenario r(linked_log());
  ASSERT_EQ(open_entry(r, 3), 10);
  std::strcpy(r.view().lines[0], "scribbled");
  clear_screen();
  move_to(1, 5);
  print("the list");
  EXPECT_EQ(goto_message(r.view(), GotoTarget::history_top, GotoShow::quiet), 10);
  EXPECT_TRUE(r.screen_is({"", "", "", "", "the list"}));
  EXPECT_EQ(r.history(), std::vector<int>({3}));
  draw_text(r.view(), 0);  // loaded again: the scribble is gone
  EXPECT_TRUE(r.screen_is(kShown13));
  r.view().history_depth = 0;
  EXPECT_EQ(goto_message(r.view(), GotoTarget::history_top, GotoShow::drawn), -1);  // no top to load
}

TEST(Navigation, DrawTextLeavesOutTheLineBeforeTheSentinel) {
  struct Case {
    const char* name;
    std::string body;
    Rows rows;
  } cases[] = {
      {"the header line alone draws an empty screen", "", {}},
      {"three lines draw two", "標題: t\n本文\n", {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: t"}},
      {"a line holding |end| stops the drawing before the line in front of it",
       "標題: t\n前\nここ|end|\n後\n",
       {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(crlf(sjis("=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)\n" + c.body +
                               "=== <0002> 91/05/12 23:45, PCS00001 (山田太郎)\n")));
    open_entry(r, 0);
    EXPECT_TRUE(r.screen_is(c.rows));
  }
}

TEST(Navigation, DrawTextOnAMessageFillingEveryBufferDrawsTheLastOne) {
  // On a console of 7 text rows (L = 5, six rows of text); buffer k holds
  // "line k" up to the last, 699.
  ReaderScenario r({counted_message(1, 760), counted_message(2, 3)}, 7);
  ASSERT_EQ(open_entry(r, 0), 700);
  draw_text(r.view(), 696);
  EXPECT_TRUE(r.screen_is({"line 696", "line 697", "line 698", "line 699"}));  // nothing past the last
  draw_text(r.view(), 699);
  EXPECT_TRUE(r.screen_is({"line 699"}));
  draw_text(r.view(), 694);
  EXPECT_TRUE(r.screen_is({"line 694", "line 695", "line 696", "line 697", "line 698", "line 699"}));
}

TEST(Navigation, DrawTextPrintsLinesUnchanged) {
  // A '%' is printed as it stands, an 80-byte line fills its row, and the
  // text colour is the txt_color setting.
  std::string bytes = crlf(sjis("=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)\n100% です %d %s\n" +
                                std::string(80, 'w') + "\n次の行\n\n=== <0002> x, y (z)\n"));
  ReaderScenario r(bytes);
  r.view().settings.txt_color = 2;
  open_entry(r, 0);
  EXPECT_TRUE(r.screen_is({"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "100% です %d %s",
                           "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                           "",  // the line feed left over by the 80-byte line
                           "次の行"}));
  EXPECT_EQ(r.console().cell(1, 2).color, 2);
}
