// The reader: paging and one-line steps at the ends of a message, the SHIFT
// glides, stepping through the list, the jumps and ESC through the history,
// RETURN's list position, the hand-off modes and the reader's labels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "platform/process.h"
#include "reader/reader.h"
#include "settings/settings.h"
#include "support/reader_scenario.h"

using namespace testing_support;

namespace {

constexpr int kStillReading = platform::kKeysRanOut;

// Runs the reader on the entry under the list cursor until it returns, or
// until the scripted keys run out.
int run(ReaderScenario& r, int mode = 0) {
  return platform::run_until_keys_run_out([&] { return read_messages(r.view(), mode); });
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

// n messages numbered 1 … n of `lines` lines each.
std::vector<Message> plain_log(int n, int lines) {
  std::vector<Message> m;
  for (int i = 1; i <= n; ++i) m.push_back(message_of(i, lines));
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
  EXPECT_EQ(label_mode, 1);
  EXPECT_EQ(r.history(), std::vector<int>({1}));
  EXPECT_EQ(r.line(0).substr(0, 10), "=== <0002>");
  EXPECT_TRUE(r.shows(0, 23));
}

TEST(Reader, EscRightAfterEnteringReturnsOne) {
  ReaderScenario r(plain_log(3, 40));
  r.cursor_to(2);
  r.keys({esc_key()});
  EXPECT_EQ(run(r), 1);
  EXPECT_EQ(r.view().cur_page, 0);
  EXPECT_EQ(r.view().cur_row, 2);
}

TEST(Reader, AMessageOnOneScreenIgnoresThePageAndLineKeys) {
  ReaderScenario r(plain_log(2, 10));
  r.keys({k(scan::space), k(scan::roll_up), k(scan::down), k(scan::roll_down), k(scan::up), k(scan::f3),
          k(scan::f4), k(scan::q), k(scan::none)});
  r.shifted(k(scan::space));
  r.shifted(k(scan::roll_down));
  r.shifted(k(scan::down));
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.shows(0, 9));
  EXPECT_EQ(r.console().scrolls(), 0);
  EXPECT_EQ(r.console().inserted_lines(), 0);
  EXPECT_EQ(r.history(), std::vector<int>({0}));
}

TEST(Reader, PagingAndStepsAtTheEndsOfAMessageOfLPlusTwoLines) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int top;
    int drawn;
    int scrolls;
  } cases[] = {
      {"first screen", {}, 0, 23, 0},
      {"SPACE: only the line before the sentinel is left, an empty screen", {k(scan::space)}, 23, 0, 0},
      {"SPACE twice: no further", {k(scan::space), k(scan::space)}, 23, 0, 0},
      {"SPACE, UP: line L on row 1", {k(scan::space), k(scan::up)}, 22, 1, 0},
      {"DOWN: line L + 1 on row L + 1", {k(scan::down)}, 1, 23, 1},
      {"DOWN twice: the second does nothing", {k(scan::down), k(scan::down)}, 1, 23, 1},
      {"DOWN, UP: back to the first screen", {k(scan::down), k(scan::up)}, 0, 23, 1},
      {"SPACE, ROLL DOWN: line 0", {k(scan::space), k(scan::roll_down)}, 0, 23, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(2, 24));
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.shows(c.top, c.drawn));
    EXPECT_EQ(r.console().scrolls(), c.scrolls);
  }
}

TEST(Reader, RollDownFromTheFirstPagesGoesBackToLineZero) {
  for (int downs : {1, 5, 23}) {
    SCOPED_TRACE(downs);
    ReaderScenario r(plain_log(2, 80));
    for (int i = 0; i < downs; ++i) r.console().push_key(k(scan::down));
    r.keys({k(scan::roll_down)});
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.shows(0, 23));
  }
  ReaderScenario r(plain_log(2, 80));
  r.keys({k(scan::space), k(scan::space), k(scan::down), k(scan::roll_down)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.shows(24, 23));  // 46 + 1 − 23
}

TEST(Reader, ShiftGlidesMoveLineByLineUpToAScreenful) {
  // 60 lines: SHIFT+SPACE glides 23 lines; the next glide stops at the end,
  // line 59 (right before the sentinel) on row 23; SHIFT+ROLL DOWN glides
  // back 23 lines, and the next one stops at line 0.
  struct Case {
    const char* name;
    std::vector<uint8_t> glides;  // scan codes, each read with SHIFT held
    int top;
    int scrolls;
    int inserted;
  } cases[] = {
      {"one glide forward", {scan::space}, 23, 23, 0},
      {"the second glide stops at the end", {scan::space, scan::roll_up}, 37, 37, 0},
      {"a third one does nothing", {scan::space, scan::roll_up, scan::space}, 37, 37, 0},
      {"one glide back", {scan::space, scan::roll_up, scan::roll_down}, 14, 37, 46},
      {"the second glide back stops at line 0", {scan::space, scan::roll_up, scan::roll_down, scan::roll_down},
       0, 37, 74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(2, 60));
    for (uint8_t g : c.glides) r.shifted(k(g));
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.shows(c.top, 23));
    EXPECT_EQ(r.console().scrolls(), c.scrolls);          // one text-area move per line …
    EXPECT_EQ(r.console().inserted_lines(), c.inserted);  // … two inserted lines per line back
  }
}

TEST(Reader, UpAndDownIgnoreShift) {
  ReaderScenario r(plain_log(2, 60));
  r.shifted(k(scan::down));
  r.shifted(k(scan::down));
  r.shifted(k(scan::up));
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.shows(1, 23));
  EXPECT_EQ(r.console().scrolls(), 2);
  EXPECT_EQ(r.console().inserted_lines(), 2);
}

TEST(Reader, OneLineStepsPrintInTheTextColour) {
  ReaderScenario r(plain_log(2, 60));
  settings.txt_color = 3;
  r.keys({k(scan::down), k(scan::down), k(scan::up)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.shows(1, 23));
  EXPECT_EQ(r.console().cell(1, 1).color, 3);   // printed by the step back
  EXPECT_EQ(r.console().cell(1, 23).color, 3);  // printed by a step forward
}

TEST(Reader, AMessageThatFillsEverySlot) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool shift;
    int top;
    int drawn;
  } cases[] = {
      // 30 pages of 23 lines reach line 690; the last buffer, 699, is drawn.
      {"SPACE to the last page", std::vector<uint16_t>(35, k(scan::space)), false, 690, 10},
      {"DOWN on the last page does nothing, UP steps back",
       [] {
         std::vector<uint16_t> v(30, k(scan::space));
         v.push_back(k(scan::down));
         v.push_back(k(scan::up));
         return v;
       }(),
       false, 689, 11},
      // Glides stop with buffer 699 on row 23: top + L stays within the buffers.
      {"glides to the end", std::vector<uint16_t>(35, k(scan::space)), true, 677, 23},
      {"glides to the end, then SPACE and DOWN do nothing",
       [] {
         std::vector<uint16_t> v(35, k(scan::space));
         v.push_back(k(scan::down));
         return v;
       }(),
       true, 677, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r({message_of(1, 760), message_of(2, 3)});
    for (uint16_t w : c.keys) r.console().push_key(w, c.shift && scan_of(w) == scan::space);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_TRUE(r.shows(c.top, c.drawn));
  }
}

TEST(Reader, RightAndLeftStepThroughTheListAcrossAPageBoundary) {
  // L = 22 and 23 entries: row 21 of page 0 and the single entry of page 1.
  struct Case {
    const char* name;
    int from;
    std::vector<uint16_t> keys;
    int page;
    int row;
    int shown;  // full-list index on screen and in the history
  } cases[] = {
      {"LEFT onto page 1", 21, {k(scan::left)}, 1, 0, 22},
      {"LEFT, RIGHT back to row 21", 21, {k(scan::left), k(scan::right)}, 0, 21, 21},
      {"RIGHT from page 1", 22, {k(scan::right)}, 0, 21, 21},
      {"LEFT on the last entry stays", 22, {k(scan::down), k(scan::left)}, 1, 0, 22},
      {"RIGHT on the first entry stays", 0, {k(scan::down), k(scan::right)}, 0, 0, 0},
      {"RIGHT inside a page", 5, {k(scan::right), k(scan::right)}, 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(plain_log(23, 40));
    r.cursor_to(c.from);
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_EQ(r.view().cur_page, c.page);
    EXPECT_EQ(r.view().cur_row, c.row);
    EXPECT_EQ(r.history(), std::vector<int>({c.shown}));  // the top is replaced, not pushed
    char head[16];
    std::snprintf(head, sizeof head, "=== <%04d>", c.shown + 1);
    EXPECT_EQ(r.line(0).substr(0, 10), head);
    EXPECT_TRUE(r.shows(0, 23));  // loaded and drawn again from its first line
  }
}

namespace {

// 0: base note 1; 1: comment 2 to 1 with a link to 4; 2: base note 3;
// 3: comment 4 to 99 (missing) with a link to 98 (missing); 4 … 39: plain
// messages, 31 being a base note that comment 5 (index 4) names.
std::vector<Message> linked_log() {
  std::vector<Message> m = plain_log(40, 30);
  m[1].header = {marker_to(1), link_to(4)};
  m[3].header = {marker_to(99), link_to(98)};
  m[4].header = {marker_to(31)};
  return m;
}

std::string head_of(ReaderScenario& r) { return r.line(0).substr(0, 10); }

}  // namespace

TEST(Reader, JumpsLoadAndDrawFromTheFirstLine) {
  struct Case {
    const char* name;
    int from;
    std::vector<uint16_t> keys;
    std::vector<int> history;
    const char* head;
  } cases[] = {
      {"f1 to the base note", 1, {k(scan::space), k(scan::f1)}, {1, 0}, "=== <0001>"},
      {"B the same", 1, {k(scan::space), k(scan::b)}, {1, 0}, "=== <0001>"},
      {"f2 follows the link", 1, {k(scan::space), k(scan::f2)}, {1, 3}, "=== <0004>"},
      {"C the same", 1, {k(scan::space), k(scan::c)}, {1, 3}, "=== <0004>"},
      {"f2 without a link: the base note", 4, {k(scan::space), k(scan::f2)}, {4, 30}, "=== <0031>"},
      {"f1 on a base note: the same message again, no notice", 2, {k(scan::space), k(scan::f1)}, {2},
       "=== <0003>"},
      {"f2 on a base note without a link", 2, {k(scan::space), k(scan::f2)}, {2}, "=== <0003>"},
      // The notice takes one key (the DOWN); the message is drawn again from line 0.
      {"f1 to a missing base note", 3, {k(scan::space), k(scan::f1), k(scan::down)}, {3}, "=== <0004>"},
      {"f2 to a missing comment", 3, {k(scan::space), k(scan::f2), k(scan::down)}, {3}, "=== <0004>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(linked_log());
    r.cursor_to(c.from);
    for (uint16_t w : c.keys) r.console().push_key(w);
    EXPECT_EQ(run(r), kStillReading);
    EXPECT_EQ(r.history(), c.history);
    EXPECT_EQ(head_of(r), c.head);
    EXPECT_TRUE(r.shows(0, 23));
    EXPECT_EQ(r.view().cur_row, c.from);  // jumps leave the list cursor alone
  }
}

TEST(Reader, AfterAJumpTheLinesStepFromTheFirstLine) {
  ReaderScenario r(linked_log());
  r.cursor_to(3);
  r.keys({k(scan::space), k(scan::space), k(scan::f1), k(scan::q), k(scan::down)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_TRUE(r.shows(1, 23));
}

TEST(Reader, EscWalksBackThroughTheHistory) {
  ReaderScenario r(linked_log());
  r.cursor_to(1);
  // Comment 2 → its link, comment 4 (whose base note is missing) → back.
  r.keys({k(scan::space), k(scan::f2), k(scan::down), esc_key()});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_EQ(r.history(), std::vector<int>({1}));
  EXPECT_EQ(head_of(r), "=== <0002>");
  EXPECT_TRUE(r.shows(0, 23));

  ReaderScenario again(linked_log());
  again.cursor_to(1);
  again.keys({k(scan::f1), esc_key(), esc_key()});
  EXPECT_EQ(run(again), 1);
  EXPECT_EQ(again.view().history_depth, 1);
}

TEST(Reader, F1ThenLeftThenEscGoesBackPastTheBaseNote) {
  ReaderScenario r(linked_log());
  r.cursor_to(1);
  r.keys({k(scan::f1), k(scan::left), esc_key()});
  EXPECT_EQ(run(r), kStillReading);
  // LEFT stepped from the list cursor (index 1) to index 2, replacing the base
  // note; ESC then drops index 2 and shows the comment read before f·1.
  EXPECT_EQ(r.history(), std::vector<int>({1}));
  EXPECT_EQ(head_of(r), "=== <0002>");
  EXPECT_EQ(r.view().cur_row, 2);
  EXPECT_TRUE(r.shows(0, 23));
}

TEST(Reader, AFullHistoryRefusesJumpsUntilEscMakesRoom) {
  // Base note 1 links to comment 2, which names base note 1: C and B
  // alternate between them, each jump pushing one entry.
  std::vector<Message> m = plain_log(3, 40);
  m[0].header = {link_to(2)};
  m[1].header = {marker_to(1)};
  // The 99th jump pushes the 100th entry and draws comment 2; its reload is
  // refused, so the reader holds no line count: the page and line keys do
  // nothing, and the jumps are refused.
  ReaderScenario full(m);
  full.cursor_to(0);
  for (int j = 1; j <= 99; ++j) full.console().push_key(k(j % 2 == 1 ? scan::c : scan::b));
  full.keys({k(scan::space), k(scan::down), k(scan::roll_up), k(scan::b), k(scan::c)});
  full.shifted(k(scan::space));
  EXPECT_EQ(run(full), kStillReading);
  EXPECT_EQ(full.view().history_depth, 100);
  EXPECT_EQ(head_of(full), "=== <0002>");
  EXPECT_TRUE(full.shows(0, 23));
  EXPECT_EQ(full.console().scrolls(), 0);

  // ESC makes room: base note 1 is loaded and drawn again, and the keys work.
  ReaderScenario back(m);
  back.cursor_to(0);
  for (int j = 1; j <= 99; ++j) back.console().push_key(k(j % 2 == 1 ? scan::c : scan::b));
  back.keys({k(scan::space), esc_key(), k(scan::down), k(scan::enter)});
  EXPECT_EQ(run(back), 0);
  EXPECT_EQ(back.view().history_depth, 99);
  EXPECT_EQ(head_of(back), "=== <0001>");
  EXPECT_TRUE(back.shows(1, 23));
  EXPECT_EQ(back.view().cur_row, 0);  // RETURN: the list cursor on base note 1
}

namespace {

// 60 entries numbered 1 … 60; even full-list indices by PCS00001, odd ones by
// PCS00002. Comment 48 (index 47) names base note 46 (index 45, PCS00002),
// comment 50 (index 49) names base note 5 (index 4, PCS00001), and index 51
// (PCS00002) carries the number 5 as well.
std::vector<Message> two_authors() {
  std::vector<Message> m = plain_log(60, 30);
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
    int result;
    int page;
    int row;
  } cases[] = {
      {"unfiltered, straight back", false, 25, {}, 0, 1, 3},
      {"unfiltered after f1: on the base note", false, 47, {k(scan::f1)}, 0, 2, 1},
      {"unfiltered after f1 onto page 0", false, 49, {k(scan::f1)}, 0, 0, 4},
      {"unfiltered after LEFT", false, 21, {k(scan::left)}, 0, 1, 0},
      // Current index 23 is full index 47; its base note, full index 45, is
      // current index 22: the first row of page 1.
      {"filtered after f1 to the same author's base note", true, 23, {k(scan::f1)}, 0, 1, 0},
      {"filtered after LEFT", true, 23, {k(scan::left)}, 0, 1, 2},
      {"filtered, straight back", true, 3, {k(scan::space)}, 0, 0, 3},
      // Current index 24 is full index 49; its base note is by PCS00001. The
      // filtered list holds another entry numbered 5, which is not the one read.
      {"filtered after f1 to another author's base note", true, 24, {k(scan::f1)}, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScenario r(two_authors());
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
  ReaderScenario r(two_authors());
  filter_odd(r.view());
  r.cursor_to(29);  // the last entry of the filtered list, full index 59
  r.keys({k(scan::left), k(scan::right), k(scan::right)});
  EXPECT_EQ(run(r), kStillReading);
  EXPECT_EQ(r.history(), std::vector<int>({55}));
  EXPECT_EQ(head_of(r), "=== <0056>");
  EXPECT_EQ(r.view().cur_page, 1);
  EXPECT_EQ(r.view().cur_row, 5);
}

namespace {

// Stands in for the user's viewer, editor and shell: notes each command line,
// and as the editor can move the log's time stamp on by an hour.
struct FakePrograms {
  static std::vector<std::vector<std::string>>& runs() {
    static std::vector<std::vector<std::string>> r;
    return r;
  }
  static std::string& log_to_touch() {
    static std::string path;
    return path;
  }
  static bool run(const char* const* argv, char*, size_t) {
    std::vector<std::string> line;
    for (const char* const* a = argv; *a != nullptr; ++a) line.push_back(*a);
    runs().push_back(line);
    if (line[0] == "editor.bat" && !log_to_touch().empty()) {
      auto t = std::filesystem::last_write_time(log_to_touch());
      std::filesystem::last_write_time(log_to_touch(), t + std::chrono::hours(1));
    }
    return true;
  }
  FakePrograms(ReaderScenario& r, bool editor_changes_log) {
    runs().clear();
    log_to_touch() = editor_changes_log ? std::string(r.view().log_path) : std::string();
    std::snprintf(r.view().temp_path, sizeof r.view().temp_path, "%s.tmp", r.view().log_path);
    platform::set_program_runner(run);
  }
  ~FakePrograms() { platform::set_program_runner(nullptr); }
};

}  // namespace

TEST(Reader, HandOffModesLoadTheEntryUnderTheCursorWithoutReading) {
  struct Case {
    int mode;
    bool changed;
    std::vector<uint16_t> answers;
    int result;
    const char* program;
  } cases[] = {
      {1, false, {}, 0, "viewer.bat"},
      {2, false, {}, 0, "editor.bat"},
      {3, false, {}, 0, "editor.bat"},
      {2, true, {k(scan::n)}, 0, "editor.bat"},
      {3, true, {k(scan::n)}, 0, "editor.bat"},
      {2, true, {k(scan::enter), k(scan::y)}, -99, "editor.bat"},
      {3, true, {k(scan::y)}, -99, "editor.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.changed ? ", log changed" : ""));
    ReaderScenario r(plain_log(5, 30));
    FakePrograms programs(r, c.changed);
    r.cursor_to(4);
    for (uint16_t w : c.answers) r.console().push_key(w);
    EXPECT_EQ(run(r, c.mode), c.result);
    EXPECT_EQ(r.console().keys_left(), 0u);
    EXPECT_EQ(r.view().reopen, c.result == -99 ? 1 : 0);
    ASSERT_EQ(FakePrograms::runs().size(), 1u);
    EXPECT_EQ(FakePrograms::runs()[0][0], c.program);
    EXPECT_EQ(head_of(r), "=== <0005>");  // the entry was loaded for the hand-off
    EXPECT_EQ(r.history(), std::vector<int>({4}));
    EXPECT_EQ(label_mode, 0);  // the reader's labels were never installed
    if (c.mode == 2) {
      // The editor opens the log at the header line of entry 4: 4 × 30 + 1.
      EXPECT_EQ(FakePrograms::runs()[0], std::vector<std::string>({"editor.bat", r.view().log_path, "121"}));
    }
  }
}

TEST(Reader, NothingUnderTheCursorGivesOneInEveryMode) {
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    ReaderScenario r(plain_log(3, 10));
    r.view().last_index = -1;  // an empty current list
    std::strcpy(r.view().lines[0], "untouched");
    r.keys({k(scan::enter)});
    EXPECT_EQ(run(r, mode), 1);
    EXPECT_EQ(r.console().keys_left(), 1u);  // no key was read
    EXPECT_EQ(r.view().history_depth, 0);
    EXPECT_EQ(r.line(0), "untouched");
    EXPECT_EQ(label_mode, 0);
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
    ReaderScenario r(plain_log(2, 80));
    FakePrograms programs(r, false);
    r.keys({k(scan::space), k(scan::down), k(c.code)});
    EXPECT_EQ(run(r), kStillReading);
    ASSERT_EQ(FakePrograms::runs().size(), 1u);
    if (c.program != nullptr) {
      EXPECT_EQ(FakePrograms::runs()[0][0], c.program);
    }
    EXPECT_TRUE(r.shows(24, 23));
    EXPECT_EQ(r.view().reopen, 0);
    EXPECT_EQ(r.console().fkey_label(1), " Base");  // the reader's labels are back
    EXPECT_EQ(r.history(), std::vector<int>({0}));
  }
}

TEST(Reader, AnEditedLogEndsTheReadingWhenTheUserWantsItReadAgain) {
  for (uint8_t code : {scan::f7, scan::e, scan::f8, scan::w}) {
    SCOPED_TRACE(static_cast<int>(code));
    {
      ReaderScenario r(plain_log(2, 80));
      FakePrograms programs(r, true);
      r.keys({k(scan::space), k(code), k(scan::y), k(scan::down)});
      EXPECT_EQ(run(r), -99);
      EXPECT_EQ(r.view().reopen, 1);
      EXPECT_EQ(r.console().keys_left(), 1u);
    }
    {
      ReaderScenario r(plain_log(2, 80));
      FakePrograms programs(r, true);
      r.keys({k(scan::space), k(code), k(scan::n), k(scan::down)});
      EXPECT_EQ(run(r), kStillReading);
      EXPECT_EQ(r.view().reopen, 0);
      EXPECT_TRUE(r.shows(24, 23));  // redrawn at the same top, and DOWN still works
    }
  }
}
