// The manual page against the command tables: every key the page names for a
// screen is a key of that screen's table, and every key of every table is on
// the page, under its screen. A new key, or a new screen, fails here until
// the page has it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "external/handoff.h"
#include "frame/commands.h"
#include "frame/help_screen.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "results/results_screen.h"
#include "select/selector.h"
#include "support/scenario.h"

namespace {

using KeySet = std::set<std::string>;

// The keys of a table as help names them, "Shift+" before those of a row
// for SHIFT held.
KeySet table_keys(const CommandSheet& sheet) {
  KeySet keys;
  for (size_t r = 0; r < sheet.count; ++r) {
    const CommandInfo& info = sheet[r];
    for (const CommandKey& k : info.keys) {
      if (k.scan == scan::none) continue;
      keys.insert(std::string(info.shift == Shift::held ? "Shift+" : "") + key_name(k));
    }
  }
  return keys;
}

// The keys of each subsection of KEYS: the bold tag of each .TP entry, keys
// separated by ", ".
std::map<std::string, KeySet> manual_keys(const std::string& page) {
  std::map<std::string, KeySet> sections;
  std::istringstream in(page);
  std::string line;
  bool in_keys = false;
  bool after_tp = false;
  std::string section;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      in_keys = line == ".SH KEYS";
      section.clear();
      continue;
    }
    if (!in_keys) continue;
    if (line.rfind(".SS ", 0) == 0) {
      section = line.substr(4);
      sections[section];
      continue;
    }
    if (line == ".TP") {
      after_tp = true;
      continue;
    }
    if (after_tp && line.rfind(".B \"", 0) == 0 && line.back() == '"') {
      std::string tag = line.substr(4, line.size() - 5);
      size_t at = 0;
      for (;;) {
        size_t comma = tag.find(", ", at);
        sections[section].insert(tag.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
      }
    }
    after_tp = false;
  }
  return sections;
}

TEST(ManualPage, KeysAreTheKeysOfTheCommandTables) {
  const std::map<std::string, CommandSheet> tables = {
      {"The list", list_commands()},         {"Reading a message", reader_commands()},
      {"Choosing a log", selector_commands()}, {"After the editor", reload_commands()},
      {"Search results", results::results_commands()}, {"Help", help_commands()},
  };
  const std::string page = testing_support::read_file(std::string(VELDIS_SOURCE_DIR) + "/man/veldis.1.in");
  const std::map<std::string, KeySet> manual = manual_keys(page);
  for (const auto& [section, keys] : manual) {
    EXPECT_TRUE(tables.count(section) == 1) << "the manual page's KEYS has a section no table stands for: " << section;
  }
  for (const auto& [section, sheet] : tables) {
    SCOPED_TRACE(section);
    auto it = manual.find(section);
    ASSERT_NE(it, manual.end()) << "the manual page has no KEYS section " << section;
    const KeySet want = table_keys(sheet);
    ASSERT_FALSE(want.empty());
    for (const std::string& k : want) EXPECT_TRUE(it->second.count(k) == 1) << "not on the manual page: " << k;
    for (const std::string& k : it->second) EXPECT_TRUE(want.count(k) == 1) << "no key of the table: " << k;
  }
}

// The parser itself: a key missing from the page, or one too many, is found.
TEST(ManualPage, TheCheckSeesAMissingAndAnExtraKey) {
  const std::string page =
      ".SH KEYS\n.SS The list\n.TP\n.B \"Up\"\nx\n.TP\n.B \"F1, M\"\ny\n.SH FILES\n.TP\n.B \"Q\"\n";
  const std::map<std::string, KeySet> manual = manual_keys(page);
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_EQ(manual.at("The list"), (KeySet{"Up", "F1", "M"}));
  const KeySet list = table_keys(list_commands());
  EXPECT_EQ(list.count("Down"), 1u);       // on the table, not on this page
  EXPECT_EQ(list.count("Shift+Up"), 0u);   // on neither
}

}  // namespace
