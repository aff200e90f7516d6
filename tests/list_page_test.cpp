// The page builder: the fields taken from each header block, their cut-offs in
// bytes, the date taken from the next line, the entry kinds, the end mark, and
// logs that end early.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/log_view.h"
#include "list/list_screen.h"
#include "list/page_builder.h"
#include "platform/text_stream.h"
#include "support/list_scenario.h"
#include "support/proc_state.h"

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

namespace {

std::string header(int number, const std::string& id = "PCS1", const std::string& date = "91/05/12 23:45") {
  char n[16];
  std::snprintf(n, sizeof n, "%04d", number);
  return std::string("=== <") + n + "> " + date + ", " + id + " (N)";
}

}  // namespace

// A header block that no title line, deletion line or header end closes ends
// with its message, at the next header line: the list takes neither the
// title nor the comment marker of a later message, and a page costs a bounded
// read whatever follows such a block. Where the index holds that next header
// line its offset bounds the walk; after the index's last entry the walk
// looks for it as the scan would. A stretch of the log between the lines
// before and after it is a hole in the file (read as zero bytes) or a run of
// a unit of bytes, in a message of the next page: the bytes read for the
// page (the kernel's count for the process) must stay far below the stretch.
TEST(ListPage, HeaderBlockEndsWithItsMessage) {
  struct Slot {
    int number;
    std::string title;  // UTF-8
    int kind;
    const char* date = nullptr;  // raw, when checked
  };
  struct Case {
    const char* what;
    std::vector<std::string> before;
    int64_t stretch_bytes;
    std::string stretch_unit;  // empty: a hole
    std::vector<std::string> after;
    int indexed;               // entries left in the index as a scan that stopped early leaves it; 0: all
    std::vector<int> current;  // the current list as entries of the full list; empty: the full list
    std::vector<Slot> want;    // page 0, then the end mark
  };
  std::vector<std::string> unclosed;
  std::vector<Slot> untitled;
  for (int i = 1; i <= 22; ++i) {
    unclosed.insert(unclosed.end(), {header(i), " 本文"});
    untitled.push_back({i, "", 0});
  }
  unclosed.insert(unclosed.end(), {header(23), " 本文"});  // on the next page
  // "=" then 77 bytes then "= <": the scan's 81-byte piece holds the mark,
  // the list's 80-byte one stops right before its '<'.
  const std::string late_mark_header = "=" + std::string(77, 'x') + "= <0003> 91/05/12 23:45, PCS3 (N)";
  const int64_t kStretch = 32 << 20;
  const std::vector<Case> cases = {
      {"22 header blocks without a closing line, a long stretch in the message after them", unclosed, kStretch, "",
       {"標題: late"}, 0, {}, untitled},
      {"the same stretch as text with lone carriage returns", unclosed, 8 << 20, "\x82\xa0 x\r", {"標題: late"}, 0, {},
       untitled},
      {"the next header line right after the header line", {header(1), header(2), "標題: two"}, 0, "", {}, 0, {},
       {{1, "", 0}, {2, "two", 0}}},
      {"date 0: the date comes from the next line also when that is the next header line",
       {header(1, "PCS1", "00/00/00 00:00"), header(2), "標題: two"}, 0, "", {}, 0, {},
       {{1, "", 0, "== <0002"}, {2, "two", 0, "91/05/12"}}},
      {"a comment marker in the next message's block does not make a comment",
       {header(1), " 本文", header(2), " -> <0001> 91/05/12 へのコメント", "標題: Re"}, 0, "", {}, 0, {},
       {{1, "", 0}, {2, "Re", 1}}},
      {"a comment marker before the next header line counts, the title stays empty",
       {header(1), " -> <0009> 91/05/12 へのコメント", header(2), "標題: two"}, 0, "", {}, 0, {},
       {{1, "", 1}, {2, "two", 0}}},
      {"a narrowed list: the block ends at the log's next header line, not at the list's next entry",
       {header(1, "PCSA"), " 本文", header(2, "PCSB"), "標題: b", header(3, "PCSA"), "標題: a3"}, 0, "", {}, 0, {0, 2},
       {{1, "", 0}, {3, "a3", 0}}},
      {"the index's last entry, the next header line not indexed: the block ends there all the same",
       {header(1), "標題: one", header(2), " 本文", header(3), "標題: three"}, 0, "", {}, 2, {},
       {{1, "one", 0}, {2, "", 0}}},
      {"… also when that header line is the line the date is taken from",
       {header(1), "標題: one", header(2, "PCS2", "00/00/00 00:00"), header(3), "標題: three"}, 0, "", {}, 2, {},
       {{1, "one", 0}, {2, "", 0, "== <0003"}}},
      {"… when that header line holds its mark only in the scan's 81st byte",
       {header(1), "標題: one", header(2), " 本文", late_mark_header, "標題: three"}, 0, "", {}, 2, {},
       {{1, "one", 0}, {2, "", 0}}},
      {"… and a line beginning with '=' that is no header line does not end it",
       {header(1), "標題: one", header(2), "==========", "標題: two", header(3), "標題: three"}, 0, "", {}, 2, {},
       {{1, "one", 0}, {2, "two", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(raw_log(c.before));
    if (c.stretch_bytes > 0 || !c.after.empty()) {
      if (c.stretch_unit.empty()) {
        std::filesystem::resize_file(l.log_path(), std::filesystem::file_size(l.log_path()) + static_cast<uintmax_t>(c.stretch_bytes));
      }
      std::ofstream out(l.log_path(), std::ios::binary | std::ios::app);
      if (!c.stretch_unit.empty()) {
        std::string run;
        while (static_cast<int64_t>(run.size()) < c.stretch_bytes) run += c.stretch_unit;
        out << run;
      }
      if (c.stretch_bytes > 0) out << "\r\n";
      out << raw_log(c.after);
    }
    l.scan();
    LogView& v = l.view();
    if (c.indexed > 0) v.last_index = v.all_last_index = static_cast<int16_t>(c.indexed - 1);
    if (!c.current.empty()) {
      for (size_t i = 0; i < c.current.size(); ++i) {
        v.offsets[i] = v.all_offsets[c.current[i]];
        v.numbers[i] = v.all_numbers[c.current[i]];
      }
      v.last_index = static_cast<int16_t>(c.current.size() - 1);
    }
    v.cur_page = 0;
    const long long read_before = bytes_read_by_process();
    ASSERT_GE(read_before, 0) << "the kernel gives no count of bytes read";
    EXPECT_EQ(build_page(v), 0);
    const long long read = bytes_read_by_process() - read_before;
    if (c.stretch_bytes > 0) {
      EXPECT_LT(read, c.stretch_bytes / 4);
    }
    for (size_t s = 0; s < c.want.size(); ++s) {
      SCOPED_TRACE("slot " + std::to_string(s));
      EXPECT_EQ(v.page_numbers[s], c.want[s].number);
      EXPECT_EQ(std::string(v.page_titles[s]), sjis(c.want[s].title));
      EXPECT_EQ(v.page_kinds[s], c.want[s].kind);
      if (c.want[s].date != nullptr) {
        EXPECT_EQ(std::string(v.page_dates[s]), c.want[s].date);
      }
    }
    EXPECT_EQ(v.page_numbers[c.want.size()], -1);
  }
}
