// The console grid on the in-memory console: where print puts each byte, how
// it wraps, scrolls and inserts rows, colours and reverse video, and the
// function-key label table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/program.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "select/selector.h"
#include "support/memory_console.h"
#include "support/scenario.h"

using platform::CellPart;
using testing_support::sjis;
using testing_support::utf8;

namespace {

// A fresh in-memory console of the given text rows, installed for the test.
class Grid : public ::testing::Test {
 protected:
  explicit Grid(int rows = 23) : console_(rows) {
    platform::set_console(&console_);
  }
  ~Grid() override { platform::set_console(nullptr); }

  std::string row(int r) const { return console_.row_bytes(r); }
  std::string row_utf8(int r) const { return utf8(console_.row_bytes(r)); }
  // Fills rows 1 … upto (all by default) with their own markers so moves of
  // rows show.
  void fill_rows(int upto = 0) {
    if (upto == 0) upto = console_.rows();
    for (int r = 1; r <= upto; ++r) {
      move_to(1, r);
      print("row%02d", r);
    }
  }

  platform::MemoryConsole console_;
};

class SmallGrid : public Grid {
 protected:
  SmallGrid() : Grid(5) {}
};

TEST_F(Grid, PrintPutsBytesAtTheOutputPositionAndMovesIt) {
  move_to(10, 3);
  print("%s=%04d", "ab", 7);
  EXPECT_EQ(row(3), std::string(9, ' ') + "ab=0007");
  // The position follows the text.
  print("!");
  EXPECT_EQ(row(3), std::string(9, ' ') + "ab=0007!");
  EXPECT_EQ(console_.screen().col, 17);
  EXPECT_EQ(console_.screen().row, 2);
  // Widths and left justification are counted in bytes, as columns.
  move_to(1, 4);
  print("[%-6s][%3d]", sjis("山田").c_str(), 5);
  EXPECT_EQ(row_utf8(4), "[山田  ][  5]");
}

TEST_F(Grid, DoubleByteCharactersTakeTwoCellsMarkedAsAPair) {
  move_to(1, 1);
  print("%s", sjis("A漢ｶ").c_str());
  EXPECT_EQ(console_.cell(1, 1).part, CellPart::single);
  EXPECT_EQ(console_.cell(2, 1).part, CellPart::lead);
  EXPECT_EQ(console_.cell(3, 1).part, CellPart::trail);
  EXPECT_EQ(console_.cell(4, 1).part, CellPart::single);  // half-width katakana: one byte, one cell
  EXPECT_EQ(console_.screen().col, 4);
  // A lead byte without a valid second half stands alone.
  move_to(1, 2);
  print("\x88 x\x88");
  EXPECT_EQ(console_.cell(1, 2).part, CellPart::single);
  EXPECT_EQ(console_.cell(2, 2).byte, ' ');
  EXPECT_EQ(console_.cell(4, 2).part, CellPart::single);
}

TEST_F(Grid, OutputPastColumn80ContinuesOnTheNextRow) {
  move_to(75, 2);
  print("0123456789");
  EXPECT_EQ(row(2), std::string(74, ' ') + "012345");
  EXPECT_EQ(row(3), "6789");
  EXPECT_EQ(console_.screen().row, 2);
  EXPECT_EQ(console_.screen().col, 4);
}

TEST_F(Grid, ExactlyEightyColumnsOnTheLastRowDoNotScroll) {
  fill_rows();
  move_to(1, 23);
  print("%s", std::string(80, 'x').c_str());
  EXPECT_EQ(console_.scrolls(), 0);
  EXPECT_EQ(row(1), "row01");
  EXPECT_EQ(row(23), std::string(80, 'x'));
  // The next byte goes to the next row, which scrolls now.
  print("y");
  EXPECT_EQ(console_.scrolls(), 1);
  EXPECT_EQ(row(22), std::string(80, 'x'));
  EXPECT_EQ(row(23), "y");
  // "\r\n" right after a full row moves one row only.
  clear_screen();
  move_to(1, 5);
  print("%s\r\nz", std::string(80, 'w').c_str());
  EXPECT_EQ(row(5), std::string(80, 'w'));
  EXPECT_EQ(row(6), "z");
}

TEST_F(Grid, ADoubleByteCharacterAtColumn80MovesToTheNextRow) {
  move_to(79, 4);
  print("%s", sjis("a漢字").c_str());
  EXPECT_EQ(row(4), std::string(78, ' ') + "a");
  EXPECT_EQ(console_.cell(80, 4).byte, ' ');
  EXPECT_EQ(row_utf8(5), "漢字");
  EXPECT_EQ(console_.cell(1, 5).part, CellPart::lead);
  EXPECT_EQ(console_.cell(2, 5).part, CellPart::trail);
  // At columns 79-80 it still fits.
  move_to(79, 7);
  print("%s", sjis("漢").c_str());
  EXPECT_EQ(console_.cell(79, 7).part, CellPart::lead);
  EXPECT_EQ(console_.cell(80, 7).part, CellPart::trail);
  EXPECT_EQ(row(8), "");
}

TEST_F(Grid, CarriageReturnAndLineFeed) {
  move_to(5, 2);
  print("abc\rX");
  EXPECT_EQ(row(2), "X   abc");  // '\r' goes to column 1
  // '\n' goes one row down in the same column.
  move_to(5, 3);
  print("ab\ncd");
  EXPECT_EQ(row(3), "    ab");
  EXPECT_EQ(row(4), "      cd");
  EXPECT_EQ(console_.scrolls(), 0);
}

TEST_F(Grid, LineFeedOnTheLastRowScrollsTheTextAreaOnly) {
  fill_rows();
  set_fkeys(program_fkeys());
  move_to(1, 23);
  set_attr(0x200);
  print("\r\n");
  set_attr(0);
  EXPECT_EQ(console_.scrolls(), 1);
  EXPECT_EQ(row(1), "row02");
  EXPECT_EQ(row(22), "row23");
  EXPECT_EQ(row(23), "");
  // The position stays on the last row, and the labels are untouched.
  EXPECT_EQ(console_.screen().row, 22);
  EXPECT_EQ(console_.fkey_label(6), " View");
  // The new row is blank, not in the attribute of the moment.
  EXPECT_FALSE(console_.cell(1, 23).reverse);
}

TEST_F(SmallGrid, WrappingOnTheLastRowScrollsAndKeepsWriting) {
  fill_rows();
  move_to(71, 5);
  print("%s", std::string(25, '#').c_str());
  EXPECT_EQ(console_.scrolls(), 1);
  EXPECT_EQ(row(1), "row02");
  EXPECT_EQ(row(4), "row05" + std::string(65, ' ') + std::string(10, '#'));
  EXPECT_EQ(row(5), std::string(15, '#'));
}

TEST_F(SmallGrid, InsertLineMovesTheRowAndAllBelowDown) {
  fill_rows();
  move_to(7, 2);
  insert_line();
  EXPECT_EQ(console_.inserted_lines(), 1);
  EXPECT_EQ(row(1), "row01");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "row02");
  EXPECT_EQ(row(5), "row04");  // the last row is lost
  // The output position stays where it was.
  print("new");
  EXPECT_EQ(row(2), "      new");
  // On the last row it only blanks that row.
  move_to(1, 5);
  insert_line();
  EXPECT_EQ(row(4), "row03");
  EXPECT_EQ(row(5), "");
}

TEST_F(SmallGrid, TheReadersOneLineStepsMoveTheWindow) {
  fill_rows(4);  // the last row stays blank, as on the reader's screen
  // Forward: a line break on the last row, then the new line on the row above.
  move_to(1, 5);
  print("\r\n");
  move_to(1, 4);
  print("next");
  EXPECT_EQ(row(1), "row02");
  EXPECT_EQ(row(3), "row04");
  EXPECT_EQ(row(4), "next");
  EXPECT_EQ(row(5), "");
  // Back: a blank row at the top, the line there, and the last row blanked.
  move_to(1, 1);
  insert_line();
  print("row01");
  move_to(1, 5);
  insert_line();
  EXPECT_EQ(row(1), "row01");
  EXPECT_EQ(row(2), "row02");
  EXPECT_EQ(row(4), "row04");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(console_.scrolls(), 1);
  EXPECT_EQ(console_.inserted_lines(), 2);
}

TEST_F(Grid, MoveToOutsideTheTextAreaIsIgnored) {
  move_to(3, 2);
  const int cases[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 24}, {-1, -1}, {100, 100}};
  for (const auto& c : cases) {
    move_to(c[0], c[1]);
    EXPECT_EQ(console_.screen().col, 2) << c[0] << "," << c[1];
    EXPECT_EQ(console_.screen().row, 1) << c[0] << "," << c[1];
  }
  print("x");
  EXPECT_EQ(row(2), "  x");
  // The corners themselves are inside.
  move_to(80, 23);
  print("z");
  EXPECT_EQ(console_.cell(80, 23).byte, 'z');
  EXPECT_EQ(console_.scrolls(), 0);
}

TEST_F(Grid, WithWrappingOffOutputPastColumn80IsCut) {
  set_wrap(0);
  move_to(75, 3);
  print("0123456789%s\r\nnext", sjis("漢").c_str());
  EXPECT_EQ(row(3), std::string(74, ' ') + "012345");
  EXPECT_EQ(row(4), "next");  // the line break still counts
  // A double-byte character that does not fit is cut, and so is what follows
  // it even where a single byte would fit.
  move_to(79, 6);
  print("%sab", sjis("漢").c_str());
  EXPECT_EQ(console_.cell(79, 6).part, CellPart::lead);
  print("c");
  EXPECT_EQ(row(7), "");
  move_to(79, 8);
  print("x%syz", sjis("字").c_str());
  EXPECT_EQ(row(8), std::string(78, ' ') + "x");
  EXPECT_EQ(row(9), "");
  // Nothing is cut on the last row either, and nothing scrolls.
  move_to(1, 23);
  print("%s", std::string(100, 'q').c_str());
  EXPECT_EQ(row(23), std::string(80, 'q'));
  EXPECT_EQ(console_.scrolls(), 0);
  // Wrapping on again.
  set_wrap(1);
  move_to(80, 10);
  print("ab");
  EXPECT_EQ(row(11), "b");
}

TEST_F(Grid, ColoursKeepTheLowThreeBits) {
  const int cases[][2] = {{0, 0}, {3, 3}, {6, 6}, {7, 7}, {8, 0}, {12, 4}, {14, 6}, {15, 7}};
  int col = 1;
  for (const auto& c : cases) {
    set_color(c[0]);
    move_to(col, 1);
    print("x");
    EXPECT_EQ(console_.cell(col, 1).color, c[1]) << "colour " << c[0];
    EXPECT_FALSE(console_.cell(col, 1).reverse);
    ++col;
  }
}

TEST_F(Grid, ReverseVideoByTheAttributeWord) {
  set_attr(0x200);
  set_color(14);
  move_to(1, 1);
  print("%s", sjis("選").c_str());
  set_attr(0);
  set_color(5);
  print("n");
  EXPECT_TRUE(console_.cell(1, 1).reverse);
  EXPECT_TRUE(console_.cell(2, 1).reverse);
  EXPECT_EQ(console_.cell(1, 1).color, 6);
  EXPECT_FALSE(console_.cell(3, 1).reverse);
  EXPECT_EQ(console_.cell(3, 1).color, 5);
  // set_color leaves reverse video as set_attr left it.
  set_attr(0x200);
  set_color(2);
  print("r");
  EXPECT_TRUE(console_.cell(4, 1).reverse);
  EXPECT_EQ(console_.cell(4, 1).color, 2);
  // The attribute word is whole: its colour bits count too.
  set_attr(0x200 | 3);
  print("s");
  EXPECT_EQ(console_.cell(5, 1).color, 3);
}

TEST_F(Grid, ClearScreenBlanksTheTextAreaAndHomesThePosition) {
  fill_rows();
  set_attr(0x200);
  move_to(40, 12);
  print("zz");
  set_attr(0);
  set_fkeys(program_fkeys());
  clear_screen();
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(row(r), "") << "row " << r;
    EXPECT_FALSE(console_.cell(40, r).reverse);
  }
  EXPECT_EQ(console_.fkey_label(10), "  Dos");
  print("home");
  EXPECT_EQ(row(1), "home");
}

TEST_F(Grid, FunctionKeyTableIsReadAndWrittenWhole) {
  uint8_t table[kFkeyTableBytes];
  std::memset(table, 0xEE, sizeof table);
  // At start the table is the terminal's own: no labels.
  get_fkeys(table);
  for (uint8_t b : table) ASSERT_EQ(b, 0);

  set_fkeys(program_fkeys());
  get_fkeys(table);
  EXPECT_EQ(std::memcmp(table, program_fkeys(), kFkeyTableBytes), 0);
  for (int n : {1, 2, 3, 4, 5, 9}) EXPECT_EQ(console_.fkey_label(n), "") << n;
  EXPECT_EQ(console_.fkey_label(6), " View");
  EXPECT_EQ(console_.fkey_label(7), " Edit");
  EXPECT_EQ(console_.fkey_label(8), "Write");
  EXPECT_EQ(console_.fkey_label(10), "  Dos");

  set_fkey(3, "abcde");
  EXPECT_EQ(console_.fkey_label(3), "abcde");
  set_fkey(3, "x");  // the entry is replaced, not overlaid
  EXPECT_EQ(console_.fkey_label(3), "x");
  set_fkey(0, "bad");
  set_fkey(11, "bad");
  get_fkeys(table);
  EXPECT_EQ(std::memcmp(table + 3 * kFkeyEntryBytes, program_fkeys() + 3 * kFkeyEntryBytes,
                        kFkeyTableBytes - 3 * kFkeyEntryBytes),
            0);

  // Saved and put back as the program entry does.
  uint8_t saved[kFkeyTableBytes] = {};
  set_fkeys(saved);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(console_.fkey_label(n), "") << n;
}

// The label row takes the labels of f·1 … f·4 from the sheet it is given,
// blank where no row has one; f·5 … f·10 stay the program's own.
TEST_F(Grid, LabelSets) {
  struct Case {
    const char* what;
    CommandSheet sheet;
    const char* labels[4];
  };
  const Case cases[] = {
      {"the list's", list_commands(), {"  Msg", " Name", "  Id ", " All "}},
      {"the reader's", reader_commands(), {" Base", " Com ", "     ", "     "}},
      {"the selector's (none)", selector_commands(), {"     ", "     ", "     ", "     "}},
      {"the list's again", list_commands(), {"  Msg", " Name", "  Id ", " All "}},
  };
  set_fkeys(program_fkeys());
  for (const Case& c : cases) {
    set_fkey_labels(c.sheet);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(console_.fkey_label(n), c.labels[n - 1]) << c.what;
    EXPECT_EQ(console_.fkey_label(6), " View") << c.what;
    EXPECT_EQ(console_.fkey_label(10), "  Dos") << c.what;
  }
}

TEST(MemoryConsoleKeys, ScriptedQueueWithShiftAndLateKeys) {
  platform::MemoryConsole console;
  platform::set_console(&console);
  console.push_key(testing_support::key(scan::roll_up), true);
  console.push_key(testing_support::key(scan::space, ' '));
  EXPECT_EQ(key_ready(), testing_support::key(scan::roll_up));
  EXPECT_EQ(key_ready(), testing_support::key(scan::roll_up));  // left at the head
  EXPECT_EQ(read_key(), testing_support::key(scan::roll_up));
  EXPECT_EQ(shift_state() & 1, 1);
  EXPECT_EQ(read_key(), testing_support::key(scan::space, ' '));
  EXPECT_EQ(shift_state() & 1, 0);
  EXPECT_EQ(key_ready(), 0);
  EXPECT_THROW(read_key(), platform::KeysExhausted);

  // A key that arrives after some polls; flush_keys leaves it to come.
  console.push_key(testing_support::key(scan::q, 'q'));
  console.push_key(keys::esc, false, 2);
  flush_keys();
  EXPECT_EQ(console.keys_left(), 1u);
  EXPECT_EQ(key_ready(), 0);
  EXPECT_EQ(key_ready(), 0);
  EXPECT_EQ(key_ready(), keys::esc);
  platform::set_console(nullptr);
}

}  // namespace
