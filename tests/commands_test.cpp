// The command tables: what the label row and help read from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "results/results_screen.h"
#include "select/selector.h"

namespace {

// Checks the command tables of the list, reader and selector, pairing each table with a name so
// that a failure tells which one broke. Two tests walk every row of all three tables, and one
// compares the list and reader labels with the program's function-key table. The last two feed
// hand-made keys to the matching and naming functions, so they don't depend on what the tables
// hold.
struct Screen {
  const char* name;
  CommandSheet sheet;
};

std::vector<Screen> screens() {
  return {{"list", list_commands()}, {"reader", reader_commands()}, {"selector", selector_commands()},
          {"results", results::results_commands()}};
}

TEST(CommandTables, EveryRowHasKeysAndHelp) {
  for (const Screen& s : screens()) {
    // An empty table would run the loop below zero times and pass unnoticed.
    ASSERT_GT(s.sheet.count, 0u) << s.name;
    for (size_t k = 0; k < s.sheet.count; ++k) {
      const CommandInfo& c = s.sheet[k];
      char keys[64];
      keys_text(c, keys, sizeof keys);
      EXPECT_NE(std::string(keys), "") << s.name << " row " << k;
      EXPECT_GT(std::strlen(c.help), 0u) << s.name << " row " << k;
      EXPECT_LE(std::strlen(c.help) + std::strlen(keys), 70u) << s.name << ": the help row fits the screen";
      // A label is optional, but one that is present must be exactly five characters, padded with
      // spaces if shorter, as in " View".
      if (c.label != nullptr) {
        EXPECT_EQ(std::strlen(c.label), 5u) << s.name << " row " << k;
        EXPECT_GE(c.fkey, 1) << s.name << ": a label names a function key of its row";
      }
    }
  }
}

// A key that an earlier row takes whatever the state (no condition, the same
// SHIFT wish) would never reach a later row.
TEST(CommandTables, NoRowIsShadowed) {
  for (const Screen& s : screens()) {
    for (size_t a = 0; a < s.sheet.count; ++a) {
      // Starting at a + 1 takes each pair of rows once and leaves out keys repeated within one
      // row.
      for (size_t b = a + 1; b < s.sheet.count; ++b) {
        const CommandInfo& x = s.sheet[a];
        const CommandInfo& y = s.sheet[b];
        for (const CommandKey& kx : x.keys) {
          for (const CommandKey& ky : y.keys) {
            // Unused key slots hold scan::none and would otherwise count as equal. The character
            // is compared too, so '?' and '/' may share a scan code in different rows.
            if (kx.scan == scan::none || kx.scan != ky.scan || kx.character != ky.character) continue;
            EXPECT_NE(x.shift, y.shift) << s.name << ": " << key_name(kx) << " in rows " << a << " and " << b;
          }
        }
      }
    }
  }
}

// The keys both screens share keep the program's own labels, which stay
// installed on either screen: the reader labels what it dispatches.
TEST(CommandTables, SharedFunctionKeysCarryTheOwnLabels) {
  const CommandSheet list = list_commands();
  const CommandSheet reader = reader_commands();
  struct Case {
    int fkey;
    const char* label;
  };
  const Case cases[] = {{6, " View"}, {7, " Edit"}, {8, "Write"}, {10, "  Dos"}};
  for (const Case& c : cases) {
    std::string own(reinterpret_cast<const char*>(program_fkeys() + (c.fkey - 1) * kFkeyEntryBytes));
    EXPECT_EQ(own, c.label) << "f" << c.fkey;
    ASSERT_NE(label_of(list, c.fkey), nullptr) << "f" << c.fkey;
    ASSERT_NE(label_of(reader, c.fkey), nullptr) << "f" << c.fkey;
    EXPECT_STREQ(label_of(list, c.fkey), c.label);
    EXPECT_STREQ(label_of(reader, c.fkey), c.label);
  }
  for (int n : {5, 9}) {
    EXPECT_EQ(program_fkeys()[(n - 1) * kFkeyEntryBytes], 0) << "f" << n;
    EXPECT_EQ(label_of(list, n), nullptr);
    EXPECT_EQ(label_of(reader, n), nullptr);
  }
}

TEST(CommandTables, KeysMatchByScanCodeAndWhereAskedByCharacter) {
  struct Case {
    CommandKey want;
    KeyWord key;
    bool matches;
  };
  // A wanted key without a character matches on scan code alone, so q and Q both pass. With a
  // character both must agree, and an empty key doesn't match even keys::unknown.
  const Case cases[] = {
      {{scan::q}, keys::letter('q'), true},
      {{scan::q}, keys::letter('Q'), true},
      {{scan::esc}, keys::esc, true},
      {{scan::esc}, key_word(scan::esc), true},
      {{scan::slash, '?'}, keys::question, true},
      {{scan::slash, '?'}, keys::slash, false},
      {{scan::slash, '/'}, keys::slash, true},
      {{scan::up}, keys::down, false},
      {{}, keys::unknown, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_matches(c.want, c.key), c.matches) << key_name(c.want) << " " << std::hex << c.key;
  }
}

TEST(CommandTables, KeysAsHelpNamesThem) {
  CommandInfo info;
  info.keys[0] = {scan::f1};
  info.keys[1] = {scan::m};
  char text[64];
  keys_text(info, text, sizeof text);
  EXPECT_STREQ(text, "F1 M");
  info.keys[0] = {scan::space};
  info.keys[1] = {scan::roll_up};
  info.shift = Shift::held;
  keys_text(info, text, sizeof text);
  EXPECT_STREQ(text, "Shift+Space Shift+PageDown");
  // Starting afresh drops Shift::held, which would put "Shift+" before each key.
  info = CommandInfo{};
  info.keys[0] = {scan::slash, '?'};
  info.keys[1] = {scan::h};
  keys_text(info, text, sizeof text);
  EXPECT_STREQ(text, "? H");
}

}  // namespace
