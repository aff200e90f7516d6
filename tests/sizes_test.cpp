// Every terminal size: notices and questions laid out for the rows there are,
// size changes read in place of a key, the terminal too small for any screen,
// and the list position kept when the page height follows the terminal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "external/handoff.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "log/scan_log.h"
#include "log/text_loader.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "reader/navigation.h"
#include "support/list_scenario.h"
#include "support/reader_scenario.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

// ---- the layout of notices -----------------------------------------------

std::vector<int> laid_out(const std::vector<NoticeLine>& lines, int rows) {
  std::vector<int> out(lines.size());
  lay_out_notice(lines.data(), static_cast<int>(lines.size()), rows, out.data());
  return out;
}

const std::vector<NoticeLine> kProgress = {{20, 5, 15, "title"}, {17, 15, 15, "wait"}, {20, 17, 15, "count"},
                                           {44, 17, 15, "abort"}};
const std::vector<NoticeLine> kReload = {{34, 8, 4, "caution"}, {15, 10, 15, "changed"}, {15, 11, 15, "warning"},
                                         {18, 13, 15, "question"}};
const std::vector<NoticeLine> kNotFound = {{26, 10, 14, "missing"}, {28, 13, 14, "press a key"}};

TEST(NoticeLayout, RowsForEveryHeight) {
  struct Case {
    const char* what;
    const std::vector<NoticeLine>* lines;
    int rows;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // Where the rows fit, they are the full screen's.
      {"progress, 80 x 25", &kProgress, 24, {5, 15, 17, 17}},
      {"progress, 80 x 18", &kProgress, 17, {5, 15, 17, 17}},
      // Too tall with its gaps: gaps of at most one blank row, centred.
      {"progress, 80 x 10", &kProgress, 9, {3, 5, 7, 7}},
      // The least terminal: the lines one under the other, from the top.
      {"progress, 80 x 5", &kProgress, 4, {1, 2, 3, 3}},
      {"reload, 80 x 25", &kReload, 24, {8, 10, 11, 13}},
      // Its gaps fit: the block moves up whole, centred.
      {"reload, 80 x 10", &kReload, 9, {2, 4, 5, 7}},
      {"reload, 80 x 7", &kReload, 6, {1, 3, 4, 6}},
      {"reload, 80 x 5", &kReload, 4, {1, 2, 3, 4}},
      {"not found, 80 x 25", &kNotFound, 24, {10, 13}},
      {"not found, 80 x 10", &kNotFound, 9, {3, 6}},
      {"not found, 80 x 5", &kNotFound, 4, {1, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(laid_out(*c.lines, c.rows), c.expected) << c.what;
}

// On every height from the least up: every line on the screen, in order,
// lines of different rows on different rows, the last line (the question or
// the key prompt) included.
TEST(NoticeLayout, AllLinesVisibleAndApartOnEveryHeight) {
  for (const auto* lines : {&kProgress, &kReload, &kNotFound}) {
    for (int rows = 4; rows <= 40; ++rows) {
      std::vector<int> got = laid_out(*lines, rows);
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_GE(got[k], 1) << rows;
        EXPECT_LE(got[k], rows) << rows;
        if (k == 0) continue;
        if ((*lines)[k].row == (*lines)[k - 1].row) {
          EXPECT_EQ(got[k], got[k - 1]) << "lines of one row stay together, rows " << rows;
        } else {
          EXPECT_GT(got[k], got[k - 1]) << "in order and apart, rows " << rows;
        }
      }
    }
  }
}

// ---- each notice on the least terminal, 80 x 5 (4 text rows) ---------------

constexpr int kLeastTextRows = 4;

std::string log_of(int n) { return log_bytes(numbered_messages(n)); }

TEST(LeastTerminal, ProgressScreen) {
  TempDir dir;
  const std::string path = dir.write("a.log", log_of(12));
  Scenario s(kLeastTextRows);
  std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s", path.c_str());
  ASSERT_TRUE(open_view(s.view()));
  EXPECT_EQ(s.row(1), std::string(19, ' ') + "ＡＳＡＨＩパソコンＮＥＴ　ログ閲覧ツール") << s.dump();
  EXPECT_EQ(s.row(2), std::string(16, ' ') + "ただいまファイル読み込み中。暫くお待ち下さい。");
  EXPECT_EQ(s.row(3), std::string(19, ' ') + "読み込み件数 :  12      中断＝[ESC]");
  EXPECT_EQ(s.row(4), "");
}

// The terminal resized while the log is scanned: the progress screen is laid
// out again and the count goes on where it was; ESC still stops the scan.
TEST(ProgressResize, TheScanGoesOnOnTheNewScreen) {
  TempDir dir;
  const std::string path = dir.write("a.log", log_of(30));
  Scenario s(24);
  std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s", path.c_str());
  // The keyboard is looked at after every entry: the change shows up at the
  // 4th look (after message 4), ESC 17 looks after it (after message 21).
  s.console().push_resize(80, 5, 3);
  s.console().push_key(esc_key(), false, 16);
  ASSERT_TRUE(open_view(s.view()));
  EXPECT_EQ(s.view().last_index, 20);
  EXPECT_EQ(s.console().rows(), 4);
  EXPECT_EQ(s.view().lines_per_page, 2);
  EXPECT_EQ(s.row(1), std::string(19, ' ') + "ＡＳＡＨＩパソコンＮＥＴ　ログ閲覧ツール") << s.dump();
  EXPECT_EQ(s.row(3), std::string(19, ' ') + "読み込み件数 :  21      中断＝[ESC]");
}

TEST(LeastTerminal, NotFoundNotice) {
  Message comment = numbered_messages(1).front();
  comment.header = {" -> <0099> 題"};
  ReaderScenario r(log_bytes({comment}), kLeastTextRows);
  r.cursor_to(0);
  ASSERT_GT(goto_message(r.view(), GotoTarget::list_cursor, GotoShow::drawn), 0);
  r.keys({key(scan::space)});
  EXPECT_EQ(goto_message(r.view(), GotoTarget::base_note, GotoShow::drawn), -1);
  EXPECT_EQ(r.row(1), std::string(25, ' ') + "ベースノートが見つかりません。") << r.dump();
  EXPECT_EQ(r.row(2), "");
  EXPECT_EQ(r.row(3), "");
  EXPECT_EQ(r.row(4), std::string(27, ' ') + "何かキーを押して下さい。");
}

TEST(LeastTerminal, ReloadQuestion) {
  Scenario s(kLeastTextRows);
  s.console().push_key(key(scan::n, 'n'));
  EXPECT_EQ(ask_reload(s.view()), AfterEdit::go_on);
  EXPECT_EQ(s.row(1), std::string(33, ' ') + "【注意】") << s.dump();
  EXPECT_EQ(s.console().cell(34, 1).color, 4);
  EXPECT_EQ(s.row(2), std::string(14, ' ') + "エディターによってログファイルが更新されました。");
  EXPECT_EQ(s.row(3), std::string(14, ' ') + "このまま続行すると表示が乱れるおそれがあります。");
  EXPECT_EQ(s.row(4), std::string(17, ' ') + "ログファイルを読み込みなおしますか (y/n)");
}

TEST(LeastTerminal, HandOffFailureNotice) {
  TempDir dir;
  Scenario s(kLeastTextRows);
  // A temporary directory that is not there: the file is not made, and why shows.
  const std::string temp = dir.file("missing/veldis.$$$");
  std::snprintf(s.view().temp_path, sizeof s.view().temp_path, "%s", temp.c_str());
  std::snprintf(s.view().home_dir, sizeof s.view().home_dir, "%s", dir.path().c_str());
  std::snprintf(s.view().lines[0], kLineBytes, "=== <0001> 91/05/12 23:45, PCS00001 (A)");
  std::snprintf(s.view().lines[1], kLineBytes, "%s", kEndSentinel);
  s.console().push_key(key(scan::space));
  view_message(s.view());
  EXPECT_EQ(s.console().keys_left(), 0u);
  EXPECT_NE(s.row(1).find("veldis.XXXXXX: No such file or directory"), std::string::npos) << s.dump();
  EXPECT_EQ(s.row(4), std::string(27, ' ') + "何かキーを押して下さい。");
}

// A notice shown while the terminal changes its size is drawn again for the
// new rows, and the size change is no answer.
TEST(NoticeResize, TheReloadQuestionFollowsTheTerminal) {
  Scenario s(24);
  s.console().push_resize(80, 5);
  s.console().push_key(key(scan::space));
  s.console().push_resize(80, 10);
  s.console().push_key(key(scan::y, 'y'));
  EXPECT_EQ(ask_reload(s.view()), AfterEdit::read_again);
  EXPECT_EQ(s.console().rows(), 9);
  EXPECT_EQ(s.view().lines_per_page, 22) << "the screen after the notice follows the new rows";
  EXPECT_EQ(s.row(2), std::string(33, ' ') + "【注意】") << s.dump();
  EXPECT_EQ(s.row(7), std::string(17, ' ') + "ログファイルを読み込みなおしますか (y/n)");
  EXPECT_EQ(s.row(8), "");
}

// ---- size changes and the terminal too small -------------------------------

TEST(SizeChange, IsReadInPlaceOfAKeyWhenTheGridHasTakenTheNewRows) {
  platform::MemoryConsole c(24);
  platform::set_console(&c);
  c.push_key(key(scan::down));
  c.push_resize(80, 10);
  c.push_resize(120, 50);  // more rows than a page can use: 41 text rows
  EXPECT_EQ(read_key(), key(scan::down));
  EXPECT_EQ(c.rows(), 24) << "the grid changes only when the change is read";
  EXPECT_EQ(key_ready(), keys::resize);
  EXPECT_EQ(scan_of(read_key()), scan::resize);
  EXPECT_EQ(c.rows(), 9);
  EXPECT_EQ(scan_of(read_key()), scan::resize);
  EXPECT_EQ(c.rows(), 41);
  platform::set_console(nullptr);
}

TEST(SizeChange, TooSmallOnlyQPassesUntilASizeThatFits) {
  struct Case {
    int columns, rows;
  } small_sizes[] = {{79, 25}, {80, 4}, {20, 3}};
  for (const Case& size : small_sizes) {
    platform::MemoryConsole c(24);
    platform::set_console(&c);
    c.push_resize(size.columns, size.rows);
    c.push_key(key(scan::down));
    c.push_key(esc_key());
    c.push_key(key(scan::enter, '\r'));
    c.push_key(key(scan::space));
    c.push_resize(80, 5);
    c.push_key(key(scan::up));
    EXPECT_EQ(key_ready(), keys::resize) << size.columns << " x " << size.rows << ": the keys were dropped";
    EXPECT_TRUE(c.too_small());
    EXPECT_EQ(c.rows(), 24) << "the grid waits";
    EXPECT_EQ(scan_of(read_key()), scan::resize);
    EXPECT_FALSE(c.too_small());
    EXPECT_EQ(c.rows(), 4);
    EXPECT_EQ(read_key(), key(scan::up));
    platform::set_console(nullptr);
  }
}

// Q while too small (either case) is read as keys::quit, and so is every key
// after it, a size that fits and a flush included: each screen in turn
// leaves until the program has ended. Q on a terminal that fits is Q.
TEST(SizeChange, QWhileTooSmallQuitsFromThenOn) {
  for (uint8_t ch : {'q', 'Q'}) {
    platform::MemoryConsole c(24);
    platform::set_console(&c);
    c.push_key(key(scan::q, ch));
    c.push_resize(80, 4);
    c.push_key(key(scan::down));
    c.push_key(key(scan::q, ch));
    c.push_resize(80, 25);
    c.push_key(key(scan::up));
    EXPECT_EQ(read_key(), key(scan::q, ch)) << "Q on a terminal that fits";
    EXPECT_EQ(key_ready(), keys::quit) << "Q waiting while too small";
    EXPECT_EQ(read_key(), keys::quit);
    EXPECT_EQ(typed_char(nullptr), 0) << "no character typed";
    flush_keys();
    EXPECT_EQ(key_ready(), keys::quit);
    EXPECT_EQ(read_key(), keys::quit);
    EXPECT_EQ(read_key(), keys::quit) << "the size that fits does not end it";
    EXPECT_EQ(c.keys_left(), 1u) << "the size change that fits stays unread";
    platform::set_console(nullptr);
  }
}

TEST(SizeChange, AFlushKeepsTheSizeChange) {
  platform::MemoryConsole c(24);
  platform::set_console(&c);
  c.push_key(key(scan::down));
  c.push_resize(80, 12);
  c.push_key(key(scan::up));
  flush_keys();
  EXPECT_EQ(c.keys_left(), 1u);
  EXPECT_EQ(scan_of(read_key()), scan::resize);
  EXPECT_EQ(c.rows(), 11);
  platform::set_console(nullptr);
}

// ---- the page height and the list position -------------------------------

TEST(PageHeight, FollowsTheTerminalAndKeepsTheCursorsEntry) {
  struct Case {
    int rows_before, page, row;  // text rows before; the cursor on that page and row
    int rows_after;
    bool changed;
    int page_after, row_after, height_after;
  };
  const Case cases[] = {
      {24, 0, 0, 9, true, 0, 0, 7},      // first entry stays first
      {24, 2, 5, 9, true, 7, 0, 7},      // index 49 on pages of 7: page 7, row 0
      {24, 2, 5, 4, true, 24, 1, 2},     // 80 x 5: pages of 2
      {9, 7, 0, 24, true, 2, 5, 22},     // and back
      {24, 1, 21, 41, true, 1, 4, 39},   // at most 39 entries a page: index 43
      {24, 1, 3, 24, false, 1, 3, 22},   // the same height: nothing moves
  };
  for (const Case& c : cases) {
    Scenario s(c.rows_before);
    s.view().cur_page = static_cast<int16_t>(c.page);
    s.view().cur_row = static_cast<int16_t>(c.row);
    s.console().push_resize(80, c.rows_after + 1);
    ASSERT_EQ(scan_of(read_key()), scan::resize);
    EXPECT_EQ(follow_page_height(s.view()), c.changed) << c.rows_after;
    EXPECT_EQ(s.view().lines_per_page, c.height_after);
    EXPECT_EQ(s.view().cur_page, c.page_after) << c.rows_before << " -> " << c.rows_after;
    EXPECT_EQ(s.view().cur_row, c.row_after) << c.rows_before << " -> " << c.rows_after;
  }
}

// ---- the reader's top line -------------------------------------------------

TEST(ReaderTop, StaysAndMovesBackOnlyForAFullScreen) {
  struct Case {
    const char* what;
    int top, line_count, old_height, new_height, expected;
  };
  const Case cases[] = {
      {"at the start", 0, 100, 22, 7, 0},
      {"smaller: the top line stays", 40, 100, 22, 7, 40},
      {"smaller on a short last screen: stays", 92, 100, 22, 2, 92},
      {"larger, with lines below enough", 40, 100, 7, 22, 40},
      {"larger: back as far as a full screen needs", 80, 100, 7, 22, 76},
      {"larger on the last page of SPACE", 23, 30, 22, 27, 1},
      {"larger than the whole message: back to the first line", 10, 20, 7, 39, 0},
      {"the same height: nothing moves", 23, 30, 22, 22, 23},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_after_resize(c.top, c.line_count, c.old_height, c.new_height), c.expected) << c.what;
  }
}

// ---- the list laid out again -------------------------------------------------

std::string counter(const std::string& heads_row) { return heads_row.size() > 66 ? heads_row.substr(66) : ""; }

TEST(ListLayout, ThePageIsRebuiltForTheNewHeightAndTheCursorKeepsItsEntry) {
  ListScenario l(numbered_messages(100), 24);
  l.build(2);
  l.view().cur_row = 5;  // entry 50 (index 49)
  l.view().page_count = draw_list(l.view());
  struct Step {
    int rows;  // of the terminal
    int page, row;
    std::string first_entry, counter;
  };
  const Step steps[] = {
      {10, 7, 0, " 000050", "Page:8/15"},  // pages of 7
      {5, 24, 1, " 000049", "Page:25/50"},  // pages of 2
      {42, 1, 10, " 000040", "Page:2/3"},   // 41 text rows: pages of 39
      {25, 2, 5, " 000045", "Page:3/5"},    // back: the page it started on
  };
  for (const Step& st : steps) {
    l.console().push_resize(80, st.rows);
    ASSERT_EQ(scan_of(read_key()), scan::resize);
    ASSERT_TRUE(follow_page_height(l.view()));
    lay_out_list_again(l.view());
    EXPECT_EQ(l.view().cur_page, st.page) << st.rows;
    EXPECT_EQ(l.view().cur_row, st.row) << st.rows;
    EXPECT_EQ(l.view().page_numbers[l.view().cur_row], 50) << "the cursor's entry, " << st.rows;
    EXPECT_EQ(l.row(3).substr(0, 7), st.first_entry) << l.dump();
    EXPECT_EQ(counter(l.row(1)), st.counter);
    EXPECT_EQ(l.view().page_count, std::min<int>(l.view().lines_per_page, 100 - st.page * l.view().lines_per_page));
  }
}

}  // namespace
