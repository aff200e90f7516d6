// The reader: paging and one-line steps at the ends of a message, the SHIFT
// glides, stepping through the list, the jumps and ESC through the history,
// RETURN's list position, the hand-off modes and the reader's labels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "platform/process.h"
#include "reader/reader.h"
#include "support/reader_scenario.h"

using namespace testing_support;

namespace {

// The reader still waiting for a key when the script ran out.
constexpr std::nullopt_t kStillReading = std::nullopt;

// A console of 7 text rows: L = 5, the text on rows 1 … 6, row 7 blank. Most
// cases run here so that every expected screen can be written out.
constexpr int kSmall = 7;

using Rows = std::vector<std::string>;

// Runs the reader on the entry under the list cursor until it returns, or
// until the scripted keys run out.
std::optional<ReadEnd> run(ReaderScenario& r, ReadMode mode = ReadMode::interactive) {
  return platform::end_unless_keys_run_out([&] { return read_messages(r.view(), mode); });
}

uint16_t k(uint8_t scan_code) { return key(scan_code); }

std::string marker_to(int number) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " -> <%04d> 91/05/12 へのコメント", number);
  return buf;
}

std::string link_to(int number) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " => <%04d> 91/05/13 コメントあり", number);
  return buf;
}

// n messages numbered 1 … n of `lines` lines each, line k of the body
// reading "line k".
std::vector<Message> plain_log(int n, int lines) {
  std::vector<Message> m;
  for (int i = 1; i <= n; ++i) m.push_back(counted_message(i, lines));
  return m;
}

}  // namespace

TEST(Reader, EntersWithTheReaderLabelsAndTheMessageDrawn) {
  ReaderScenario r(plain_log(3, 40));
  r.cursor_to(1);
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_EQ(r.console().fkey_label(1), " Base");
  EXPECT_EQ(r.console().fkey_label(2), " Com ");
  EXPECT_EQ(r.console().fkey_label(3), "     ");
  EXPECT_EQ(r.console().fkey_label(4), "     ");
  EXPECT_EQ(r.console().fkey_label(6), " View");
  EXPECT_EQ(r.history(), std::vector<int>({1}));
  // 80 x 25: lines 0 … 22 on rows 1 … 23, row 24 blank.
  EXPECT_TRUE(r.screen_is({"=== <0002> 91/05/12 23:45, PCS00001 (山田太郎)",
                           "標題: 題名2",
                           "line 2",  "line 3",  "line 4",  "line 5",  "line 6",  "line 7",  "line 8",
                           "line 9",  "line 10", "line 11", "line 12", "line 13", "line 14", "line 15",
                           "line 16", "line 17", "line 18", "line 19", "line 20", "line 21", "line 22"}));
}

TEST(Reader, EscRightAfterEnteringReturnsOne) {
  ReaderScenario r(plain_log(3, 40));
  r.cursor_to(2);
  r.keys({esc_key()});
  EXPECT_EQ(run(r), ReadEnd::no_position);
  EXPECT_EQ(r.view().cur_page, 0);
  EXPECT_EQ(r.view().cur_row, 2);
}

TEST(Reader, AMessageOnOneScreenIgnoresThePageAndLineKeys) {
  // L + 1 = 6 lines, the most that fit: line 5, right before the sentinel, is
  // not drawn, and DOWN may not bring it in.
  ReaderScenario r(plain_log(2, 6), kSmall);
  r.keys({k(scan::space), k(scan::roll_up), k(scan::down), k(scan::roll_down), k(scan::up), k(scan::f3),
          k(scan::f4), k(scan::x), k(scan::none), k(scan::home), k(scan::end), keys::letter('g'), keys::letter('G'),
          keys::letter('j'), keys::letter('k')});
  r.shifted(k(scan::space));
  r.shifted(k(scan::roll_down));
  r.shifted(k(scan::down));
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.screen_is({"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1", "line 2", "line 3",
                           "line 4"}));
  EXPECT_EQ(r.console().scrolls(), 0);
  EXPECT_EQ(r.console().inserted_lines(), 0);
  EXPECT_EQ(r.history(), std::vector<int>({0}));
}

TEST(Reader, PagingAndStepsAtTheEndsOfAMessageOfLPlusTwoLines) {
  // L + 2 = 7 lines, 0 … 6; the sentinel in buffer 7.
  const Rows first = {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1", "line 2", "line 3", "line 4",
                      "line 5"};
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    Rows rows;
    int scrolls;
  } cases[] = {
      {"first screen", {}, first, 0},
      {"SPACE: only the line before the sentinel is left, an empty screen", {k(scan::space)}, {}, 0},
      {"SPACE twice: no further", {k(scan::space), k(scan::space)}, {}, 0},
      {"SPACE, UP: line L on row 1", {k(scan::space), k(scan::up)}, {"line 5"}, 0},
      {"DOWN: line L + 1 on row L + 1", {k(scan::down)},
       {"標題: 題名1", "line 2", "line 3", "line 4", "line 5", "line 6"}, 1},
      {"DOWN twice: the second does nothing", {k(scan::down), k(scan::down)},
       {"標題: 題名1", "line 2", "line 3", "line 4", "line 5", "line 6"}, 1},
      {"DOWN, UP: back to the first screen", {k(scan::down), k(scan::up)}, first, 1},
      {"SPACE, ROLL DOWN: line 0", {k(scan::space), k(scan::roll_down)}, first, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(2, 7), kSmall);
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.screen_is(c.rows));
    EXPECT_EQ(r.console().scrolls(), c.scrolls);
  }
}

TEST(Reader, RollDownFromTheFirstPagesGoesBackToLineZero) {
  // 30 lines: ROLL DOWN with top below L + 1 = 6 goes to line 0, at 6 exactly
  // as well; from top 13 it goes back 6 lines.
  const uint16_t DOWN = k(scan::down), SPACE = k(scan::space), RDOWN = k(scan::roll_down);
  const Rows first = {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1", "line 2", "line 3", "line 4",
                      "line 5"};
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    Rows rows;
  } cases[] = {
      {"one DOWN", {DOWN, RDOWN}, first},
      {"three DOWNs", {DOWN, DOWN, DOWN, RDOWN}, first},
      {"six DOWNs: exactly a page", {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, RDOWN}, first},
      {"from top 13", {SPACE, SPACE, DOWN, RDOWN}, {"line 7", "line 8", "line 9", "line 10", "line 11", "line 12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(2, 30), kSmall);
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.screen_is(c.rows));
  }
}

TEST(Reader, ShiftGlidesMoveLineByLineUpToAScreenful) {
  // 15 lines: SHIFT+SPACE glides 6 lines; the next glide stops at the end,
  // line 14 (right before the sentinel) on row 6; SHIFT+ROLL DOWN glides back
  // 6 lines, and the next one stops at line 0.
  struct Case {
    const char* name;
    std::vector<uint8_t> glides;  // scan codes, each read with SHIFT held
    Rows rows;
    int scrolls;
    int inserted;
  } cases[] = {
      {"one glide forward", {scan::space}, {"line 6", "line 7", "line 8", "line 9", "line 10", "line 11"}, 6, 0},
      {"the second glide stops at the end",
       {scan::space, scan::roll_up},
       {"line 9", "line 10", "line 11", "line 12", "line 13", "line 14"},
       9,
       0},
      {"a third one does nothing",
       {scan::space, scan::roll_up, scan::space},
       {"line 9", "line 10", "line 11", "line 12", "line 13", "line 14"},
       9,
       0},
      {"one glide back",
       {scan::space, scan::roll_up, scan::roll_down},
       {"line 3", "line 4", "line 5", "line 6", "line 7", "line 8"},
       9,
       12},
      {"the second glide back stops at line 0",
       {scan::space, scan::roll_up, scan::roll_down, scan::roll_down},
       {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1", "line 2", "line 3", "line 4", "line 5"},
       9,
       18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(2, 15), kSmall);
    for (uint8_t g : c.glides) r.shifted(k(g));
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.screen_is(c.rows));
    EXPECT_EQ(r.console().scrolls(), c.scrolls);          // one text-area move per line …
    EXPECT_EQ(r.console().inserted_lines(), c.inserted);  // … two inserted lines per line back
  }
}

TEST(Reader, UpAndDownIgnoreShift) {
  ReaderScenario r(plain_log(2, 15), kSmall);
  r.shifted(k(scan::down));
  r.shifted(k(scan::down));
  r.shifted(k(scan::up));
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.screen_is({"標題: 題名1", "line 2", "line 3", "line 4", "line 5", "line 6"}));
  EXPECT_EQ(r.console().scrolls(), 2);
  EXPECT_EQ(r.console().inserted_lines(), 2);
}

TEST(Reader, OneLineStepsPrintInTheTextColour) {
  ReaderScenario r(plain_log(2, 15), kSmall);
  r.view().settings.txt_color = 3;
  r.keys({k(scan::down), k(scan::down), k(scan::up)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.screen_is({"標題: 題名1", "line 2", "line 3", "line 4", "line 5", "line 6"}));
  EXPECT_EQ(r.console().cell(1, 1).color, 3);  // printed by the step back
  EXPECT_EQ(r.console().cell(1, 6).color, 3);  // printed by a step forward
}

TEST(Reader, AMessageThatFillsEverySlot) {
  // 760 lines fill all 700 buffers: no sentinel, buffer 699 ("line 699") last.
  struct Key {
    uint16_t word;
    bool shift;
  };
  auto keys = [](int n, uint8_t code, bool shift, std::vector<Key> then) {
    std::vector<Key> v(n, Key{k(code), shift});
    v.insert(v.end(), then.begin(), then.end());
    return v;
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Rows rows;
  } cases[] = {
      // 116 pages of 6 lines reach line 696; the last buffer, 699, is drawn.
      {"SPACE to the last page", keys(120, scan::space, false, {}), {"line 696", "line 697", "line 698", "line 699"}},
      {"DOWN on the last page does nothing, UP steps back",
       keys(116, scan::space, false, {{k(scan::down), false}, {k(scan::up), false}}),
       {"line 695", "line 696", "line 697", "line 698", "line 699"}},
      // Glides stop with buffer 699 on row 6: top + L stays within the buffers.
      {"glides to the end",
       keys(120, scan::space, true, {}),
       {"line 694", "line 695", "line 696", "line 697", "line 698", "line 699"}},
      {"glides to the end, then SPACE and DOWN do nothing",
       keys(120, scan::space, true, {{k(scan::space), false}, {k(scan::down), false}}),
       {"line 694", "line 695", "line 696", "line 697", "line 698", "line 699"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r({counted_message(1, 760), counted_message(2, 3)}, kSmall);
    for (const Key& key : c.keys) r.console().push_key(key.word, key.shift);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.screen_is(c.rows));
  }
}

TEST(Reader, RightAndLeftStepThroughTheListAcrossAPageBoundary) {
  // L = 5 and 6 entries: row 4 of page 0 and the single entry of page 1. Every
  // message is longer than a screen, so a DOWN before the step shows that the
  // entry is drawn again from its first line.
  struct Case {
    const char* name;
    int from;
    std::vector<uint16_t> keys;
    int page;
    int row;
    int shown;  // full-list index in the history
    Rows rows;
  } cases[] = {
      {"LEFT onto page 1", 4, {k(scan::left)}, 1, 0, 5,
       {"=== <0006> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名6", "line 2", "line 3", "line 4", "line 5"}},
      {"LEFT, RIGHT back to row 4", 4, {k(scan::left), k(scan::right)}, 0, 4, 4,
       {"=== <0005> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名5", "line 2", "line 3", "line 4", "line 5"}},
      {"RIGHT from page 1", 5, {k(scan::right)}, 0, 4, 4,
       {"=== <0005> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名5", "line 2", "line 3", "line 4", "line 5"}},
      {"LEFT on the last entry stays", 5, {k(scan::down), k(scan::left)}, 1, 0, 5,
       {"=== <0006> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名6", "line 2", "line 3", "line 4", "line 5"}},
      {"RIGHT on the first entry stays", 0, {k(scan::down), k(scan::right)}, 0, 0, 0,
       {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1", "line 2", "line 3", "line 4", "line 5"}},
      {"RIGHT inside a page", 3, {k(scan::right), k(scan::right)}, 0, 1, 1,
       {"=== <0002> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名2", "line 2", "line 3", "line 4", "line 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(6, 10), kSmall);
    r.cursor_to(c.from);
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_EQ(r.view().cur_page, c.page);
    EXPECT_EQ(r.view().cur_row, c.row);
    EXPECT_EQ(r.history(), std::vector<int>({c.shown}));  // the top is replaced, not pushed
    EXPECT_TRUE(r.screen_is(c.rows));                     // loaded and drawn again from its first line
  }
}

namespace {

// 0: base note 1; 1: comment 2 to 1 with a link to 4; 2: base note 3;
// 3: comment 4 to 99 (missing) with a link to 98 (missing); 4: comment 5 to
// base note 6 (index 5, on the list's second page), without a link. Eight
// lines each, more than a screen.
std::vector<Message> linked_log() {
  return {counted_message(1, 8),
          counted_message(2, 8, {marker_to(1), link_to(4)}),
          counted_message(3, 8),
          counted_message(4, 8, {marker_to(99), link_to(98)}),
          counted_message(5, 8, {marker_to(6)}),
          counted_message(6, 8)};
}

// First screens of linked_log's messages.
const Rows kFirstOf1 = {"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名1", "line 2", "line 3",
                        "line 4", "line 5"};
const Rows kFirstOf2 = {"=== <0002> 91/05/12 23:45, PCS00001 (山田太郎)", " -> <0001> 91/05/12 へのコメント",
                        " => <0004> 91/05/13 コメントあり", "標題: 題名2", "line 4", "line 5"};
const Rows kFirstOf3 = {"=== <0003> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名3", "line 2", "line 3",
                        "line 4", "line 5"};
const Rows kFirstOf4 = {"=== <0004> 91/05/12 23:45, PCS00001 (山田太郎)", " -> <0099> 91/05/12 へのコメント",
                        " => <0098> 91/05/13 コメントあり", "標題: 題名4", "line 4", "line 5"};
const Rows kFirstOf6 = {"=== <0006> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名6", "line 2", "line 3",
                        "line 4", "line 5"};

}  // namespace

TEST(Reader, JumpsLoadAndDrawFromTheFirstLine) {
  struct Case {
    const char* name;
    int from;
    std::vector<uint16_t> keys;
    std::vector<int> history;
    const Rows& rows;
  } cases[] = {
      {"f1 to the base note", 1, {k(scan::space), k(scan::f1)}, {1, 0}, kFirstOf1},
      {"B the same", 1, {k(scan::space), k(scan::b)}, {1, 0}, kFirstOf1},
      {"f2 follows the link", 1, {k(scan::space), k(scan::f2)}, {1, 3}, kFirstOf4},
      {"C the same", 1, {k(scan::space), k(scan::c)}, {1, 3}, kFirstOf4},
      {"f2 without a link: the base note", 4, {k(scan::space), k(scan::f2)}, {4, 5}, kFirstOf6},
      {"f1 on a base note: the same message again, no notice", 2, {k(scan::space), k(scan::f1)}, {2}, kFirstOf3},
      {"f2 on a base note without a link", 2, {k(scan::space), k(scan::f2)}, {2}, kFirstOf3},
      // The notice takes one key (the DOWN); the message is drawn again from line 0.
      {"f1 to a missing base note", 3, {k(scan::space), k(scan::f1), k(scan::down)}, {3}, kFirstOf4},
      {"f2 to a missing comment", 3, {k(scan::space), k(scan::f2), k(scan::down)}, {3}, kFirstOf4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(linked_log(), kSmall);
    r.cursor_to(c.from);
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_EQ(r.history(), c.history);
    EXPECT_TRUE(r.screen_is(c.rows));
    EXPECT_EQ(r.view().cur_page, 0);  // jumps leave the list cursor alone
    EXPECT_EQ(r.view().cur_row, c.from);
  }
}

TEST(Reader, AfterAJumpTheLinesStepFromTheFirstLine) {
  ReaderScenario r(linked_log(), kSmall);
  r.cursor_to(3);
  r.keys({k(scan::space), k(scan::space), k(scan::f1), k(scan::q), k(scan::down)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.screen_is({" -> <0099> 91/05/12 へのコメント", " => <0098> 91/05/13 コメントあり", "標題: 題名4",
                           "line 4", "line 5", "line 6"}));
}

TEST(Reader, EscWalksBackThroughTheHistory) {
  ReaderScenario r(linked_log(), kSmall);
  r.cursor_to(1);
  // Comment 2 → its link, comment 4 (whose base note is missing) → back.
  r.keys({k(scan::space), k(scan::f2), k(scan::down), esc_key()});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_EQ(r.history(), std::vector<int>({1}));
  EXPECT_TRUE(r.screen_is(kFirstOf2));

  ReaderScenario again(linked_log(), kSmall);
  again.cursor_to(1);
  again.keys({k(scan::f1), esc_key(), esc_key()});
  EXPECT_EQ(run(again), ReadEnd::no_position);
  EXPECT_EQ(again.view().history_depth, 1);
}

TEST(Reader, F1ThenLeftThenEscGoesBackPastTheBaseNote) {
  ReaderScenario r(linked_log(), kSmall);
  r.cursor_to(1);
  r.keys({k(scan::f1), k(scan::left), esc_key()});
  EXPECT_EQ(run(r), kStillReading);
  // LEFT stepped from the list cursor (index 1) to index 2, replacing the base
  // note; ESC then drops index 2 and shows the comment read before f·1.
  EXPECT_EQ(r.history(), std::vector<int>({1}));
  EXPECT_EQ(r.view().cur_row, 2);
  EXPECT_TRUE(r.screen_is(kFirstOf2));
}

TEST(Reader, AFullHistoryRefusesJumpsUntilEscMakesRoom) {
  // Base note 1 links to comment 2, which names base note 1: C and B
  // alternate between them, each jump pushing one entry.
  const std::vector<Message> m = {counted_message(1, 8, {link_to(2)}), counted_message(2, 8, {marker_to(1)}),
                                  counted_message(3, 8)};
  // The 99th jump pushes the 100th entry and draws comment 2; its reload is
  // refused, so the reader holds no line count: the page and line keys do
  // nothing, and the jumps are refused.
  ReaderScenario full(m, kSmall);
  full.cursor_to(0);
  for (int j = 1; j <= 99; ++j) full.console().push_key(k(j % 2 == 1 ? scan::c : scan::b));
  full.keys({k(scan::space), k(scan::down), k(scan::roll_up), k(scan::b), k(scan::c)});
  full.shifted(k(scan::space));
  EXPECT_EQ(run(full), kStillReading);
  EXPECT_EQ(full.view().history_depth, 100);
  EXPECT_TRUE(full.screen_is({"=== <0002> 91/05/12 23:45, PCS00001 (山田太郎)", " -> <0001> 91/05/12 へのコメント",
                              "標題: 題名2", "line 3", "line 4", "line 5"}));
  EXPECT_EQ(full.console().scrolls(), 0);

  // ESC makes room: base note 1 is loaded and drawn again, and the keys work.
  ReaderScenario back(m, kSmall);
  back.cursor_to(0);
  for (int j = 1; j <= 99; ++j) back.console().push_key(k(j % 2 == 1 ? scan::c : scan::b));
  back.keys({k(scan::space), esc_key(), k(scan::down), k(scan::enter)});
  EXPECT_EQ(run(back), ReadEnd::on_message);
  EXPECT_EQ(back.view().history_depth, 99);
  EXPECT_TRUE(back.screen_is({" => <0002> 91/05/13 コメントあり", "標題: 題名1", "line 3", "line 4", "line 5",
                              "line 6"}));
  EXPECT_EQ(back.view().cur_row, 0);  // RETURN: the list cursor on base note 1
}

namespace {

// 60 entries numbered 1 … 60 of `lines` lines each; even full-list indices by
// PCS00001, odd ones by PCS00002. Comment 48 (index 47) names base note 46
// (index 45, PCS00002), comment 50 (index 49) names base note 5 (index 4,
// PCS00001), and index 51 (PCS00002) carries the number 5 as well.
std::vector<Message> two_authors(int lines) {
  std::vector<Message> m = plain_log(60, lines);
  for (int i = 0; i < 60; ++i) {
    m[i].id = i % 2 == 0 ? "PCS00001" : "PCS00002";
    m[i].name = i % 2 == 0 ? "山田太郎" : "鈴木花子";
  }
  m[47].header = {marker_to(46)};
  m[49].header = {marker_to(5)};
  m[51].number = 5;  // PCS00002's entry with the number of PCS00001's base note
  return m;
}

// Narrows the current list to PCS00002's entries, as the author filter does.
void filter_odd(LogView& view) {
  int n = 0;
  for (int i = 1; i <= view.all_last_index; i += 2, ++n) {
    view.offsets[n] = view.all_offsets[i];
    view.numbers[n] = view.all_numbers[i];
  }
  view.last_index = static_cast<int16_t>(n - 1);
  std::snprintf(view.filter_id, sizeof view.filter_id, "PCS00002");
  set_filtered(view, 1);
}

}  // namespace

TEST(Reader, ReturnPutsTheListCursorOnTheMessageReadLast) {
  struct Case {
    const char* name;
    bool filtered;
    int from;  // current-list index
    std::vector<uint16_t> keys;
    ReadEnd result;
    int page;
    int row;
  } cases[] = {
      {"unfiltered, straight back", false, 25, {}, ReadEnd::on_message, 1, 3},
      {"unfiltered after f1: on the base note", false, 47, {k(scan::f1)}, ReadEnd::on_message, 2, 1},
      {"unfiltered after f1 onto page 0", false, 49, {k(scan::f1)}, ReadEnd::on_message, 0, 4},
      {"unfiltered after LEFT", false, 21, {k(scan::left)}, ReadEnd::on_message, 1, 0},
      // Current index 23 is full index 47; its base note, full index 45, is
      // current index 22: the first row of page 1.
      {"filtered after f1 to the same author's base note", true, 23, {k(scan::f1)}, ReadEnd::on_message, 1, 0},
      {"filtered after LEFT", true, 23, {k(scan::left)}, ReadEnd::on_message, 1, 2},
      {"filtered, straight back", true, 3, {k(scan::space)}, ReadEnd::on_message, 0, 3},
      // Current index 24 is full index 49; its base note is by PCS00001. The
      // filtered list holds another entry numbered 5, which is not the one read.
      {"filtered after f1 to another author's base note", true, 24, {k(scan::f1)}, ReadEnd::no_position, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(two_authors(30));
    if (c.filtered) filter_odd(r.view());
    r.cursor_to(c.from);
    for (uint16_t w : c.keys) r.console().push_key(w);
    r.keys({k(scan::enter)});
    EXPECT_EQ(run(r), c.result);
    EXPECT_EQ(r.view().cur_page, c.page);
    EXPECT_EQ(r.view().cur_row, c.row);
  }
}

TEST(Reader, LeftAndRightStepThroughTheFilteredList) {
  ReaderScenario r(two_authors(4));
  filter_odd(r.view());
  r.cursor_to(29);  // the last entry of the filtered list, full index 59
  r.keys({k(scan::left), k(scan::right), k(scan::right)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_EQ(r.history(), std::vector<int>({55}));
  EXPECT_TRUE(r.screen_is({"=== <0056> 91/05/12 23:45, PCS00002 (鈴木花子)", "標題: 題名56", "line 2"}));
  EXPECT_EQ(r.view().cur_page, 1);
  EXPECT_EQ(r.view().cur_row, 5);
}

namespace {

// Stands in for the user's viewer, editor and shell: notes each command line
// and what the temporary file held when a program was given it, and as the
// editor can move the log's time stamp on by an hour.
struct FakePrograms {
  static std::vector<std::vector<std::string>>& runs() {
    static std::vector<std::vector<std::string>> r;
    return r;
  }
  static std::string& temp_path() {
    static std::string path;
    return path;
  }
  // The temporary file as UTF-8, from the last run that was given it.
  static std::string& handed_text() {
    static std::string text;
    return text;
  }
  static std::string& log_to_touch() {
    static std::string path;
    return path;
  }
  // The temporary file as handed over: temp_path's name inside a private
  // directory veldis.XXXXXX beside where temp_path points.
  static bool is_handed_file(const std::string& path) {
    const std::string& t = temp_path();
    size_t slash = t.rfind('/');
    std::string dir = t.substr(0, slash + 1), name = t.substr(slash + 1);
    return path.size() == dir.size() + 14 + name.size() && path.compare(0, dir.size() + 7, dir + "veldis.") == 0 &&
           path.compare(dir.size() + 13, std::string::npos, "/" + name) == 0;
  }
  static bool run(const char* const* argv, char*, size_t) {
    std::vector<std::string> line;
    for (const char* const* a = argv; *a != nullptr; ++a) line.push_back(*a);
    runs().push_back(line);
    if (line.size() > 1 && is_handed_file(line[1])) handed_text() = utf8(read_file(line[1]));
    if (line[0] == "editor.bat" && !log_to_touch().empty()) {
      auto t = std::filesystem::last_write_time(log_to_touch());
      std::filesystem::last_write_time(log_to_touch(), t + std::chrono::hours(1));
    }
    return true;
  }
  FakePrograms(ReaderScenario& r, bool editor_changes_log) {
    runs().clear();
    handed_text().clear();
    log_to_touch() = editor_changes_log ? std::string(r.view().log_path) : std::string();
    std::snprintf(r.view().temp_path, sizeof r.view().temp_path, "%s.tmp", r.view().log_path);
    temp_path() = r.view().temp_path;
    platform::set_program_runner(run);
  }
  ~FakePrograms() { platform::set_program_runner(nullptr); }
};

}  // namespace

TEST(Reader, HandOffModesLoadTheEntryUnderTheCursorWithoutReading) {
  // Five messages of five lines; the cursor on the last. The viewer gets the
  // author's name and the text from the title line, the editor's copy the
  // whole message, both without the line right before the sentinel.
  const char* viewed = "山田太郎\r\n標題: 題名5\r\nline 2\r\nline 3\r\n";
  const char* copied = "=== <0005> 91/05/12 23:45, PCS00001 (山田太郎)\r\n標題: 題名5\r\nline 2\r\nline 3\r\n";
  struct Case {
    ReadMode mode;
    bool changed;
    std::vector<uint16_t> answers;
    ReadEnd result;
    const char* program;
    const char* handed;  // the temporary file given to the program
  } cases[] = {
      {ReadMode::view, false, {}, ReadEnd::on_message, "viewer.bat", viewed},
      {ReadMode::edit_log, false, {}, ReadEnd::on_message, "editor.bat", ""},
      {ReadMode::edit_copy, false, {}, ReadEnd::on_message, "editor.bat", copied},
      {ReadMode::edit_log, true, {k(scan::n)}, ReadEnd::on_message, "editor.bat", ""},
      {ReadMode::edit_copy, true, {k(scan::n)}, ReadEnd::on_message, "editor.bat", copied},
      {ReadMode::edit_log, true, {k(scan::enter), k(scan::y)}, ReadEnd::read_again, "editor.bat", ""},
      {ReadMode::edit_copy, true, {k(scan::y)}, ReadEnd::read_again, "editor.bat", copied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << (c.changed ? ", log changed" : ""));
    ReaderScenario r(plain_log(5, 5));
    FakePrograms programs(r, c.changed);
    r.cursor_to(4);
    for (uint16_t w : c.answers) r.console().push_key(w);
    EXPECT_EQ(run(r, c.mode), c.result);
    EXPECT_EQ(r.console().keys_left(), 0u);
    EXPECT_EQ(r.view().reopen, c.result == ReadEnd::read_again ? 1 : 0);
    ASSERT_EQ(FakePrograms::runs().size(), 1u);
    EXPECT_EQ(FakePrograms::runs()[0][0], c.program);
    EXPECT_EQ(FakePrograms::handed_text(), c.handed);  // the entry was loaded for the hand-off
    EXPECT_EQ(r.history(), std::vector<int>({4}));
    EXPECT_NE(r.console().fkey_label(1), " Base") << "the reader's labels were installed";
    if (c.mode == ReadMode::edit_log) {
      // The editor opens the log at the header line of entry 4: 4 × 5 + 1.
      EXPECT_EQ(FakePrograms::runs()[0], std::vector<std::string>({"editor.bat", r.view().log_path, "21"}));
    }
  }
}

TEST(Reader, NothingUnderTheCursorGivesOneInEveryMode) {
  for (ReadMode mode : {ReadMode::interactive, ReadMode::view, ReadMode::edit_log, ReadMode::edit_copy}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ReaderScenario r(plain_log(3, 10), kSmall);
    r.view().last_index = -1;  // an empty current list
    std::strcpy(r.view().lines[0], "untouched");
    clear_screen();
    r.keys({k(scan::enter)});
    EXPECT_EQ(run(r, mode), ReadEnd::no_position);
    EXPECT_EQ(r.console().keys_left(), 1u);  // no key was read
    EXPECT_EQ(r.view().history_depth, 0);
    EXPECT_EQ(r.line(0), "untouched");  // nothing was loaded …
    EXPECT_TRUE(r.screen_is({}));       // … nor drawn
    EXPECT_NE(r.console().fkey_label(1), " Base") << "the reader's labels were installed";
  }
}

TEST(Reader, TheHandOffKeysRedrawAtTheSameTop) {
  struct Case {
    uint8_t code;
    const char* program;
  } cases[] = {{scan::f6, "viewer.bat"}, {scan::v, "viewer.bat"}, {scan::f10, nullptr}, {scan::d, nullptr},
               {scan::f7, "editor.bat"}, {scan::e, "editor.bat"}, {scan::f8, "editor.bat"},
               {scan::w, "editor.bat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    ReaderScenario r(plain_log(2, 30), kSmall);
    FakePrograms programs(r, false);
    r.keys({k(scan::space), k(scan::down), k(c.code)});
    EXPECT_EQ(run(r), kStillReading);
    ASSERT_EQ(FakePrograms::runs().size(), 1u);
    if (c.program != nullptr) {
      EXPECT_EQ(FakePrograms::runs()[0][0], c.program);
    }
    EXPECT_TRUE(r.screen_is({"line 7", "line 8", "line 9", "line 10", "line 11", "line 12"}));
    EXPECT_EQ(r.view().reopen, 0);
    EXPECT_EQ(r.console().fkey_label(1), " Base");  // the reader's labels are back
    EXPECT_EQ(r.history(), std::vector<int>({0}));
  }
}

TEST(Reader, AnEditedLogEndsTheReadingWhenTheUserWantsItReadAgain) {
  for (uint8_t code : {scan::f7, scan::e, scan::f8, scan::w}) {
    SCOPED_TRACE(static_cast<int>(code));
    {
      ReaderScenario r(plain_log(2, 30), kSmall);
      FakePrograms programs(r, true);
      r.keys({k(scan::space), k(code), k(scan::y), k(scan::down)});
      EXPECT_EQ(run(r), ReadEnd::read_again);
      EXPECT_EQ(r.view().reopen, 1);
      EXPECT_EQ(r.console().keys_left(), 1u);
    }
    {
      ReaderScenario r(plain_log(2, 30), kSmall);
      FakePrograms programs(r, true);
      r.keys({k(scan::space), k(code), k(scan::n), k(scan::down)});
      EXPECT_EQ(run(r), kStillReading);
      EXPECT_EQ(r.view().reopen, 0);
      // Redrawn at the same top, 6, and DOWN still works.
      EXPECT_TRUE(r.screen_is({"line 7", "line 8", "line 9", "line 10", "line 11", "line 12"}));
    }
  }
}
