// The terminal console on a pseudo-terminal, read by a model terminal: a
// screen looks exactly the same however it was reached (updated from what the
// terminal showed before, or drawn anew on a cleared terminal), wide
// characters and row ends included.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/grid_console.h"
#include "support/pty_console.h"
#include "support/vt_model.h"

namespace {

using platform::Console;

// Shift_JIS pieces.
const std::string kA = "\x82\xa0", kI = "\x82\xa2", kU = "\x82\xa4", kE = "\x82\xa6", kO = "\x82\xa8",
                  kKa = "\x82\xa9";
const std::string kKan = "\x8a\xbf", kJi = "\x8e\x9a";  // wide kanji
const std::string kBlackCircle = "\x81\x9c";            // a double-byte character shown narrow
const std::string kIdeoSpace = "\x81\x40";
const std::string kUnmapped = "\x85\x40";                // no character: shown as two '?'
const std::string kHalfKana = "\xb1\xb2";               // two half-width katakana

void text_at(Console& con, int col, int row, int color, bool reverse, const std::string& sjis) {
  con.move_to(col + 1, row + 1);
  con.set_attr(color | (reverse ? 0x200 : 0));
  con.write(sjis.data(), sjis.size());
}

// A whole row: the text, then blanks to the row end.
void row_of(Console& con, int row, int color, const std::string& sjis) {
  text_at(con, 0, row, color, false, std::string(80, ' '));
  text_at(con, 0, row, color, false, sjis);
}

struct Outcome {
  vt::Grid reached;  // the screen as the updates left it
  vt::Grid fresh;    // the same screen drawn on a cleared terminal
  std::string unknown;
  int exit_code;
};

// Runs body, marks the screen, has the terminal drawn anew (given away and
// taken back), marks it again.
Outcome reach(const std::function<void(Console&)>& body) {
  pty_console::Result r = pty_console::run([&](Console& con) {
    con.set_wrap(false);
    body(con);
    pty_console::mark(con);
    con.hand_over();
    con.take_back();
    pty_console::mark(con);
  });
  vt::Model model(25, 80);
  model.feed(r.output);
  Outcome out{{}, {}, model.unknown(), r.exit_code};
  const std::vector<vt::Grid>& marks = model.marks();
  if (marks.size() >= 2) {
    out.reached = marks[marks.size() - 2];
    out.fresh = marks.back();
  }
  return out;
}

class TerminalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = setlocale(LC_CTYPE, nullptr);
    saved_ = old != nullptr ? old : "C";
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override { setlocale(LC_CTYPE, saved_.c_str()); }

  void expect_same(const Outcome& o) {
    ASSERT_EQ(o.exit_code, 0);
    ASSERT_FALSE(o.fresh.empty()) << "no marks in the output";
    EXPECT_EQ(o.unknown, "");
    EXPECT_TRUE(o.reached == o.fresh) << vt::Model::differences(o.reached, o.fresh);
  }
  std::string saved_;
};

// Each case: updates that leave the screen in some state, and a row of the
// final screen as the terminal shows it (UTF-8).
struct Case {
  const char* name;
  std::function<void(Console&)> body;
  int row;
  const char* expected;
};

TEST_F(TerminalScreen, LooksTheSameHoweverReached) {
  const std::vector<Case> cases = {
      {"a short row over a long one: its end is cleared, not erased",
       [](Console& con) {
         row_of(con, 2, 7, kA + kI + "abc");
         pty_console::mark(con);
         row_of(con, 2, 3, std::string(70, 'x'));
         pty_console::mark(con);
         row_of(con, 2, 7, kA + kI + "abc");
       },
       2, "あいabc"},
      {"wide characters moved by one column, both ways",
       [](Console& con) {
         row_of(con, 4, 7, "a" + kA + kI + kU + kE + kO);
         pty_console::mark(con);
         row_of(con, 4, 7, kA + kI + kU + kE + kO + kKa);
         pty_console::mark(con);
         row_of(con, 4, 6, "xa" + kA + kI + kU);
       },
       4, "xaあいう"},
      {"one narrow character over either half of a wide one",
       [](Console& con) {
         row_of(con, 6, 7, kA + kI + kU + kE);
         pty_console::mark(con);
         text_at(con, 1, 6, 7, false, "x");  // the right half of あ
         pty_console::mark(con);
         text_at(con, 4, 6, 5, false, "y");  // the left half of う
       },
       6, "?xいy?え"},  // a half left alone shows as '?'
      {"a wide character over two narrow ones and over halves of two wide ones",
       [](Console& con) {
         row_of(con, 7, 7, "ab" + kA + kI + "cd");
         pty_console::mark(con);
         text_at(con, 0, 7, 7, false, kKan);
         pty_console::mark(con);
         text_at(con, 3, 7, 2, false, kJi);  // the right half of あ, the left of い
       },
       7, "漢?字?cd"},
      {"the row's last columns",
       [](Console& con) {
         row_of(con, 8, 7, std::string(78, '-') + kKan);
         pty_console::mark(con);
         text_at(con, 79, 8, 7, false, "z");
         pty_console::mark(con);
         text_at(con, 77, 8, 4, true, kJi);
         pty_console::mark(con);
         row_of(con, 8, 7, std::string(79, '='));
       },
       8, "==============================================================================="},
      {"characters shown narrow or as '?', and the reverse bar",
       [](Console& con) {
         row_of(con, 10, 7, kBlackCircle + kIdeoSpace + kUnmapped + kHalfKana + kA);
         text_at(con, 0, 11, 7, true, std::string(40, ' ') + kKan);
         pty_console::mark(con);
         row_of(con, 10, 7, "a" + kBlackCircle + kUnmapped + kA);
         row_of(con, 11, 7, kKan + "b");
         pty_console::mark(con);
         row_of(con, 10, 2, "ab" + kKan + kBlackCircle);
       },
       10, "ab漢● "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = reach(c.body);
    expect_same(o);
    if (!o.fresh.empty()) {
      EXPECT_EQ(vt::Model::text(o.fresh, c.row), c.expected);
    }
  }
}

// A list page, then a help screen of long rows over it, then the page again:
// every row changes each time.
TEST_F(TerminalScreen, WholeScreensOneAfterAnother) {
  auto page = [](Console& con, int top) {
    con.clear();
    for (int r = 0; r < 23; ++r) {
      std::string row = " 0001" + std::to_string(top + r) + "  " + (r % 3 == 0 ? kA + kI : kKan + kJi + kKa) +
                        "    " + (r % 2 ? kIdeoSpace : kBlackCircle) + " Re: " + kU + kE + kO;
      text_at(con, 0, r, r == 3 ? 7 : 6, r == 3, row);
    }
  };
  Outcome o = reach([&](Console& con) {
    page(con, 10);
    pty_console::mark(con);
    con.clear();
    for (int r = 0; r < 23; ++r) text_at(con, 0, r, 7, false, " Up     " + std::string(60 + r % 12, 'h'));
    pty_console::mark(con);
    page(con, 10);
    pty_console::mark(con);
    page(con, 33);
  });
  expect_same(o);
  ASSERT_FALSE(o.fresh.empty());
  EXPECT_EQ(vt::Model::text(o.fresh, 0), " 000133  あい    ●  Re: うえお");  // ● narrow, then a blank
}

// Rows moved by the terminal (a scroll of the text rows, an inserted line)
// and labels changed, with a prompt opened and closed.
TEST_F(TerminalScreen, ScrolledRowsAndLabels) {
  Outcome o = reach([](Console& con) {
    uint8_t table[platform::kFkeyBytes] = {};
    const char* labels[] = {"\x8c\x9f\x8d\xf5", "Msg", " Name", "\x8a\xbf", "", "View", "Edit", "Write", "", "Dos"};
    for (int n = 0; n < 10; ++n) std::memcpy(table + n * platform::kFkeyEntry, labels[n], std::strlen(labels[n]));
    con.set_fkeys(table);
    for (int r = 0; r < 23; ++r) row_of(con, r, 7, std::to_string(r) + " " + (r % 4 ? kA + kI : std::string()));
    pty_console::mark(con);
    for (int k = 0; k < 5; ++k) {
      con.move_to(1, con.rows());
      con.write("\r\n", 2);
      text_at(con, 0, con.rows() - 1, 7, false, "new " + std::to_string(k) + kKan);
      pty_console::mark(con);
    }
    con.move_to(1, 5);
    con.insert_line();
    text_at(con, 0, 4, 3, false, "inserted" + kJi);
    pty_console::mark(con);
    con.open_prompt_line("\x8c\x9f\x8d\xf5: abc", 10, 10);
    pty_console::mark(con);
    con.close_prompt_line();
    table[3 * platform::kFkeyEntry] = 'Z';
    con.set_fkeys(table);
  });
  expect_same(o);
  ASSERT_FALSE(o.fresh.empty());
  EXPECT_EQ(vt::Model::text(o.fresh, 23), "new 3漢");  // moved down by the inserted line
  EXPECT_EQ(vt::Model::text(o.fresh, 22), "new 2漢");
  EXPECT_EQ(vt::Model::text(o.fresh, 4), "inserted字");
}

// Random rows of narrow and wide characters at random columns and colours,
// updated many times: the terminal keeps up with each change.
TEST_F(TerminalScreen, RandomUpdates) {
  const std::string pieces[] = {"a", "Z", " ", "-", kA, kKan, kJi, kBlackCircle, kIdeoSpace, kUnmapped, "\xb1"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Outcome o = reach([&](Console& con) {
      std::mt19937 rng(seed);
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      for (int step = 0; step < 40; ++step) {
        int edits = 1 + pick(6);
        for (int e = 0; e < edits; ++e) {
          std::string text;
          int len = pick(30);
          for (int k = 0; k < len; ++k) text += pieces[pick(11)];
          int row = pick(23);
          if (pick(4) == 0) {
            row_of(con, row, pick(8), text);
          } else {
            text_at(con, pick(80), row, pick(8), pick(5) == 0, text);
          }
        }
        if (pick(10) == 0) con.clear();
        pty_console::mark(con);
      }
    });
    expect_same(o);
  }
}

}  // namespace
