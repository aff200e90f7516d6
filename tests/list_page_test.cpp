// The page builder: the fields taken from each header block, their cut-offs in
// bytes, the date taken from the next line, the entry kinds, the end mark, and
// logs that end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/log_view.h"
#include "list/list_screen.h"
#include "list/page_builder.h"
#include "platform/text_stream.h"
#include "support/list_scenario.h"

using namespace testing_support;

namespace {

struct Fields {
  int number;
  std::string id, name, date, title;  // UTF-8, or raw Shift_JIS where a cut splits a character
  int kind;
};

Fields slot(LogView& v, int s) {
  return {v.page_numbers[s], v.page_ids[s], v.page_names[s], v.page_dates[s], v.page_titles[s], v.page_kinds[s]};
}

// A log of one message per block; a block is its lines as UTF-8 text.
std::string log_of(const std::vector<std::vector<std::string>>& blocks) {
  std::vector<std::string> lines;
  for (const auto& b : blocks) lines.insert(lines.end(), b.begin(), b.end());
  return raw_log(lines);
}

}  // namespace

// Each case is one message followed by a plain one (so the block never meets
// the end of the log); the expected fields are Shift_JIS bytes.
TEST(ListPage, FieldsOfTheHeaderBlock) {
  struct Case {
    const char* what;
    std::vector<std::string> block;
    Fields want;
  };
  const std::string kana10 = "あいうえおかきくけこ";  // 20 bytes
  const std::string long_title = "とても長い題名のメッセージです。これは五十三バイトを超えます";  // 60 bytes
  const std::vector<Case> cases = {
      {"plain base note",
       {"=== <0012> 91/05/12 23:45, PCS01234 (山田太郎)", "標題: 最初の題名", "本文"},
       {12, "PCS01234 ", sjis("山田太郎"), "91/05/12", sjis("最初の題名"), 0}},
      {"ID and name cut at 19 bytes, the name inside a double-byte character",
       {"=== <0013> 91/05/12 23:45, ABCDEFGHIJKLMNOPQRSTUVWX (" + kana10 + ")", "標題: t"},
       {13, "ABCDEFGHIJKLMNOPQRS", sjis(kana10).substr(0, 19), "91/05/12", "t", 0}},
      {"title cut at 53 bytes inside a double-byte character",
       {"=== <0014> 91/05/12 23:45, PCS1 (N)", "標題: " + long_title},
       {14, "PCS1 ", "N", "91/05/12", sjis(long_title).substr(0, 53), 0}},
      {"date cut at 8 bytes inside a double-byte character",
       {"=== <0015> 91/05/1あ23:45, PCS1 (N)", "標題: t"},
       {15, "PCS1 ", "N", sjis("91/05/1あ").substr(0, 8), "t", 0}},
      {"date 0: taken from the 2nd byte of the next line, which is examined for nothing else",
       {"=== <0016> 00/00/00 00:00, PCS1 (N)", " 91/06/01 -> <0001> 標題: no", "標題: t"},
       {16, "PCS1 ", "N", "91/06/01", "t", 0}},
      {"no ':' in the header line: empty date, so the next line gives it",
       {"=== <0017> 91/05/12 2345, PCS1 (N)", "x91/07/02", "標題: t"},
       {17, "PCS1 ", "N", "91/07/02", "t", 0}},
      {"':' with fewer than 11 bytes before it: the date comes from the next line, which is short",
       {"=== <18>:1, PCS1 (N)", "x12", "標題: t"},
       {18, "PCS1 ", "N", "12", "t", 0}},
      {"no ',' and no '(': empty ID and name",
       {"=== <0019> 91/05/12 23:45 PCS1", "標題: t"},
       {19, "", "", "91/05/12", "t", 0}},
      {"',' right before the line end, '(' without ')': ID empty, name to the line end",
       {"=== <0020> 91/05/12 23:45 (Name,", "標題: t"},
       {20, "", "Name,", "91/05/12", "t", 0}},
      {"no '(' after the ',': the ID runs to the line end, without the line feed",
       {"=== <0021> 91/05/12 23:45, PCS1", "標題: t"},
       {21, "PCS1", "", "91/05/12", "t", 0}},
      {"comment marker before the title: a comment",
       {"=== <0022> 91/05/12 23:45, PCS1 (N)", " -> <0012> 91/05/12 へのコメント", "標題: Re: t"},
       {22, "PCS1 ", "N", "91/05/12", "Re: t", 1}},
      {"comment marker only after the title line: a base note",
       {"=== <0023> 91/05/12 23:45, PCS1 (N)", "標題: t", " -> <0012> 91/05/12 へのコメント"},
       {23, "PCS1 ", "N", "91/05/12", "t", 0}},
      {"comment marker on the header line itself does not count",
       {"=== <0024> 91/05/12 23:45, PCS1 (N) -> <0012>", "標題: t"},
       {24, "PCS1 ", "N", "91/05/12", "t", 0}},
      {"deletion line: kind 2 and its text as the title, whatever marker came before",
       {"=== <0025> 91/05/12 23:45, PCS1 (N)", " -> <0012> 91/05/12 へのコメント", "※著者が消去しました"},
       {25, "PCS1 ", "N", "91/05/12", sjis("※著者が消去しました"), 2}},
      {"deletion text followed by more is no deletion line",
       {"=== <0026> 91/05/12 23:45, PCS1 (N)", "※著者が消去しました。", "標題: t"},
       {26, "PCS1 ", "N", "91/05/12", "t", 0}},
      {"header end closes the block without a title; a marker on it counts",
       {"=== <0027> 91/05/12 23:45, PCS1 (N)", "--- -> <0012> ---", "標題: not this"},
       {27, "PCS1 ", "N", "91/05/12", "", 1}},
      {"a line of dashes that does not begin with '-' is no header end",
       {"=== <0028> 91/05/12 23:45, PCS1 (N)", " ------", "標題: t"},
       {28, "PCS1 ", "N", "91/05/12", "t", 0}},
      {"a title line that begins with '---': the title wins; text before the marker is skipped",
       {"=== <0029> 91/05/12 23:45, PCS1 (N)", "---xx標題: t"},
       {29, "PCS1 ", "N", "91/05/12", "t", 0}},
      {"marker text starting on a trail byte is no comment marker",
       {"=== <0030> 91/05/12 23:45, PCS1 (N)", "\x1f", "標題: t"},  // replaced below
       {30, "PCS1 ", "N", "91/05/12", "t", 0}},
      {"number above 32767 kept to 16 bits",
       {"=== <40000> 91/05/12 23:45, PCS1 (N)", "標題: t"},
       {-25536, "PCS1 ", "N", "91/05/12", "t", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = log_of({c.block, {"=== <0099> 91/05/12 23:45, PCS9 (Z)", "標題: z"}});
    // A lead byte whose pair partner is the blank of " -> <": the aware search
    // steps over the pair and so does not see the marker.
    size_t hole = bytes.find('\x1f');
    if (hole != std::string::npos) bytes.replace(hole, 1, std::string("\x82 -> <0012>"));
    ListScenario l(bytes);
    ASSERT_EQ(l.build(0), 0);
    Fields got = slot(l.view(), 0);
    EXPECT_EQ(got.number, c.want.number);
    EXPECT_EQ(got.id, c.want.id);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.date, c.want.date);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(l.view().page_numbers[1], 99);
    EXPECT_EQ(l.view().page_numbers[2], -1);
  }
}

// A header line that fills the 80-byte piece with its ',' or '(' as the last
// byte: the field would begin beyond the piece, so it is empty; the rest of
// the line is met as a line of its own.
TEST(ListPage, MarksAtTheEndOfAFullPieceGiveEmptyFields) {
  std::string head = "=== <0001> 91/05/12 23:45 ";
  head += std::string(80 - head.size() - 1, 'x') + ",";
  std::string head2 = "=== <0002> 91/05/12 23:45 ";
  head2 += std::string(80 - head2.size() - 1, 'y') + "(";
  std::string filler(79, 'Q');
  ListScenario l(raw_log({head + "AB (NAME)", "標題: " + filler, head2 + "NAME)", "標題: t"}));
  l.build(0);
  EXPECT_EQ(std::string(l.view().page_ids[0]), "");
  EXPECT_EQ(std::string(l.view().page_names[0]), "");  // no '(' in the first 80 bytes
  EXPECT_EQ(std::string(l.view().page_names[1]), "");
  EXPECT_EQ(std::string(l.view().page_ids[1]), "");
  EXPECT_EQ(std::string(l.view().page_titles[0]), std::string(53, 'Q'));
  EXPECT_EQ(std::string(l.view().page_titles[1]), "t");
}

TEST(ListPage, PagesOfTheList) {
  // L = 22: 23 entries make a full first page and a second of one entry.
  ListScenario l(numbered_messages(23));
  l.build(0);
  LogView& v = l.view();
  for (int s = 0; s < 22; ++s) EXPECT_EQ(v.page_numbers[s], s + 1);
  EXPECT_EQ(v.page_numbers[22], -1);
  EXPECT_EQ(std::string(v.page_titles[21]), sjis("題名22"));
  v.cur_page = 1;
  EXPECT_EQ(build_page(v), 0);
  EXPECT_EQ(v.page_numbers[0], 23);
  EXPECT_EQ(std::string(v.page_titles[0]), sjis("題名23"));
  EXPECT_EQ(v.page_numbers[1], -1);
}

TEST(ListPage, EmptyListAndPagePastTheEndGiveAnEmptyPage) {
  ListScenario l(numbered_messages(3));
  l.build(0);
  LogView& v = l.view();
  v.last_index = -1;
  v.cur_page = 0;
  EXPECT_EQ(build_page(v), 0);
  EXPECT_EQ(v.page_numbers[0], -1);
  v.last_index = 2;
  v.cur_page = 1;
  EXPECT_EQ(build_page(v), 0);
  EXPECT_EQ(v.page_numbers[0], -1);
}

// The log cut off inside the last message's header block: that entry is shown
// with its header fields, an empty title and kind 0, and ends the page; no
// text of an earlier page is left in it.
TEST(ListPage, LogEndingInsideAHeaderBlock) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 24; ++i) {
    lines.push_back("=== <" + std::to_string(i) + "> 91/05/12 23:45, PCS" + std::to_string(i) + " (N)");
    lines.push_back("標題: 題名" + std::to_string(i));
  }
  lines.push_back("=== <0025> 91/05/13 10:00, PCS25 (Cut)");
  lines.push_back(" -> <0001> 91/05/12 へのコメント");
  ListScenario l(raw_log(lines));
  l.build(0);
  LogView& v = l.view();
  ASSERT_EQ(v.last_index, 24);
  v.cur_page = 1;
  EXPECT_EQ(build_page(v), 1);
  EXPECT_EQ(v.page_numbers[0], 23);
  EXPECT_EQ(v.page_numbers[1], 24);
  EXPECT_EQ(v.page_numbers[2], 25);
  EXPECT_EQ(std::string(v.page_names[2]), "Cut");
  EXPECT_EQ(std::string(v.page_dates[2]), "91/05/13");
  EXPECT_EQ(std::string(v.page_titles[2]), "");  // slot 2 held 題名3 on page 0
  EXPECT_EQ(v.page_kinds[2], 0);
  EXPECT_EQ(v.page_numbers[3], -1);
  EXPECT_EQ(draw_list(v), 3);
}

// The last line of a log without its line feed meets the end of the file when
// it is read: a header block closed only by such a line ends the log.
TEST(ListPage, LastTitleWithoutLineFeedMeetsTheEnd) {
  std::string bytes = raw_log({"=== <0001> 91/05/12 23:45, A (N)", "標題: one", "=== <0002> 91/05/12 23:45, B (M)"});
  bytes += sjis("標題: two");
  ListScenario l(bytes);
  EXPECT_EQ(l.build(0), 1);
  EXPECT_EQ(std::string(l.view().page_titles[0]), "one");
  EXPECT_EQ(l.view().page_numbers[1], 2);
  EXPECT_EQ(std::string(l.view().page_titles[1]), "");
  EXPECT_EQ(l.view().page_numbers[2], -1);
}

// An entry whose header line lies beyond the end of the log (the log was
// shortened after it was indexed): the page ends before it.
TEST(ListPage, HeaderLineBeyondTheEndEndsThePage) {
  ListScenario l(numbered_messages(5));
  l.scan();
  LogView& v = l.view();
  v.offsets[3] = 1 << 20;
  v.cur_page = 0;
  EXPECT_EQ(build_page(v), 0);
  EXPECT_EQ(v.page_numbers[2], 3);
  EXPECT_EQ(v.page_numbers[3], -1);
}

// The page cache is built from the current list: an entry's fields come from
// the offset in `offsets`, whatever its position in the full list.
TEST(ListPage, ReadsTheEntriesOfTheCurrentList) {
  ListScenario l(numbered_messages(30));
  l.scan();
  LogView& v = l.view();
  // A narrowed list of the entries 5, 17 and 29 of the full list.
  const int keep[] = {4, 16, 28};
  for (int i = 0; i < 3; ++i) {
    v.offsets[i] = v.all_offsets[keep[i]];
    v.numbers[i] = v.all_numbers[keep[i]];
  }
  v.last_index = 2;
  v.cur_page = 0;
  build_page(v);
  EXPECT_EQ(v.page_numbers[0], 5);
  EXPECT_EQ(v.page_numbers[1], 17);
  EXPECT_EQ(std::string(v.page_titles[2]), sjis("題名29"));
  EXPECT_EQ(v.page_numbers[3], -1);
}
