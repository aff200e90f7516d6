// The help screens of the list, the reader and the selector: every key of the
// screen's table, paged to the rows, and the screen given back exactly as it
// was by any other key; and the keys that --help prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/view_cycle.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "select/selector.h"
#include "support/list_scenario.h"
#include "support/reader_scenario.h"

using namespace testing_support;

namespace {

// Every cell of the text area, and the output position and colour.
struct Snapshot {
  // Filled row by row, so index k means the same screen position in two snapshots taken at the
  // same height.
  std::vector<platform::Cell> cells;
  int col, row, color;
  bool operator==(const Snapshot& o) const {
    // The size check comes before the loop because the loop indexes `o.cells` by this snapshot's
    // count; consoles of different height compare unequal here.
    if (col != o.col || row != o.row || color != o.color || cells.size() != o.cells.size()) return false;
    for (size_t k = 0; k < cells.size(); ++k) {
      const platform::Cell& a = cells[k];
      const platform::Cell& b = o.cells[k];
      if (a.byte != b.byte || a.color != b.color || a.reverse != b.reverse || a.part != b.part) return false;
    }
    return true;
  }
};

Snapshot snapshot(const platform::MemoryConsole& c) {
  Snapshot s{{}, c.screen().col, c.screen().row, c.screen().color};
  for (int r = 1; r <= c.rows(); ++r) {
    for (int col = 1; col <= kScreenColumns; ++col) s.cells.push_back(c.cell(col, r));
  }
  return s;
}

const KeyWord kHelpKeys[] = {keys::question, keys::letter('h'), keys::letter('H')};

TEST(ListHelp, ListsTheKeysAndGivesTheListBackAsItWas) {
  for (KeyWord help_key : kHelpKeys) {
    SCOPED_TRACE(help_key);
    const std::initializer_list<uint16_t> before = {keys::roll_up, keys::down, keys::down, keys::letter('m')};
    ListScenario plain(numbered_messages(30));
    ASSERT_EQ(plain.browse(before), ListScenario::kStillBrowsing);
    const Snapshot want = snapshot(plain.console());

    ListScenario shown(numbered_messages(30));
    ASSERT_EQ(shown.browse({keys::roll_up, keys::down, keys::down, keys::letter('m'), help_key}),
              ListScenario::kStillBrowsing);
    EXPECT_EQ(shown.row(1).rfind("VELDIS  Keys of the list", 0), 0u) << shown.dump();
    // Opposite keys share a line.
    EXPECT_EQ(shown.row(2), " Up K / Down J              cursor to the previous / next entry");
    EXPECT_EQ(shown.row(3), " PageDown Left Space / PageUp Right next / previous page");
    EXPECT_EQ(shown.row(4), " Home g / End G             cursor to the first / last entry");
    EXPECT_EQ(shown.row(6), " F1 M                       first column: message number or date");
    EXPECT_EQ(shown.row(10), " /                          only the messages holding a text (typed or the last)");
    EXPECT_EQ(shown.row(11), " T                          thread order (base notes and comments) or log order");
    EXPECT_EQ(shown.row(20), " ? H                        this help");
    const int cfg_row = shown.row(21).empty() ? 22 : 21;
    EXPECT_EQ(shown.row(cfg_row).rfind(" No VELDIS.CFG is in use", 0) == 0 || shown.row(cfg_row) == " Settings are read from:",
              true)
        << shown.dump();
    EXPECT_EQ(shown.console().fkey_label(1), "  Msg") << "the label row stays";

    ListScenario back(numbered_messages(30));
    ASSERT_EQ(back.browse({keys::roll_up, keys::down, keys::down, keys::letter('m'), help_key, keys::unknown}),
              ListScenario::kStillBrowsing);
    EXPECT_TRUE(snapshot(back.console()) == want) << back.dump();
    EXPECT_EQ(back.view().cur_page, 1);
    EXPECT_EQ(back.view().cur_row, 2);
  }
}

// On a short terminal the help pages with PageDown and Space, back with
// PageUp; a paging key at either end stays; the next key returns.
TEST(ListHelp, PagesOnAShortTerminal) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> keys;
    const char* row1_page;
    const char* row2;
  };
  const Case cases[] = {
      {"first page", {keys::question}, "Page:1/", " Up K / Down J              cursor to the previous / next entry"},
      {"PageDown", {keys::question, keys::roll_up}, "Page:2/", " F1 M                       first column: message number or date"},
      {"Space", {keys::question, keys::space}, "Page:2/", " F1 M                       first column: message number or date"},
      {"PageDown, PageUp", {keys::question, keys::roll_up, keys::roll_down}, "Page:1/",
       " Up K / Down J              cursor to the previous / next entry"},
      {"PageUp on the first page", {keys::question, keys::roll_down}, "Page:1/",
       " Up K / Down J              cursor to the previous / next entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScenario l(numbered_messages(5), 6);  // 80 x 7: four rows of help
    std::vector<uint16_t> ks = {keys::down};
    ks.insert(ks.end(), c.keys.begin(), c.keys.end());
    std::snprintf(l.view().file_spec, sizeof l.view().file_spec, "%s", l.log_path().c_str());
    bool first = true;
    for (uint16_t k : ks) {
      l.console().push_key(k, false, first ? 1 << 30 : 0);
      first = false;
    }
    ASSERT_EQ(platform::run_until_keys_run_out([&] { return browse_log(l.view()); }), platform::kKeysRanOut);
    EXPECT_NE(l.row(1).find(c.row1_page), std::string::npos) << l.dump();
    EXPECT_EQ(l.row(2), c.row2) << l.dump();
    EXPECT_EQ(l.row(6), "PageDown/Space: next page   PageUp: previous page   any other key: back");
  }
  // The last page: PageDown stays there.
  ListScenario l(numbered_messages(5), 6);
  std::vector<uint16_t> ks = {keys::question};
  for (int k = 0; k < 12; ++k) ks.push_back(keys::roll_up);
  std::snprintf(l.view().file_spec, sizeof l.view().file_spec, "%s", l.log_path().c_str());
  for (size_t k = 0; k < ks.size(); ++k) l.console().push_key(ks[k], false, k == 0 ? 1 << 30 : 0);
  ASSERT_EQ(platform::run_until_keys_run_out([&] { return browse_log(l.view()); }), platform::kKeysRanOut);
  const std::string head = l.row(1);
  const size_t at = head.find("Page:");
  ASSERT_NE(at, std::string::npos);
  int page = 0, pages = 0;
  ASSERT_EQ(std::sscanf(head.c_str() + at, "Page:%d/%d", &page, &pages), 2);
  EXPECT_EQ(page, pages);
  EXPECT_GE(pages, 5);
}

// Help in the middle of a message, after one-line steps: the text comes back
// as it was, and the next DOWN goes on from the same top line.
TEST(ReaderHelp, GivesTheTextBackAtTheSameTopLine) {
  auto run = [](std::initializer_list<uint16_t> ks) {
    auto r = std::make_unique<ReaderScenario>(std::vector<Message>{message_of(1, 60)});
    r->keys(ks);
    EXPECT_EQ(platform::end_unless_keys_run_out([&] { return read_messages(r->view(), ReadMode::interactive); }),
              std::nullopt);
    return r;
  };
  auto plain = run({keys::down, keys::down, keys::down});
  auto helped = run({keys::down, keys::down, keys::question, keys::letter('x'), keys::down});
  EXPECT_TRUE(snapshot(helped->console()) == snapshot(plain->console())) << helped->dump();
  EXPECT_EQ(helped->row(1), "1: 2");  // line 3 on top: header, title, "1: 1"
  EXPECT_EQ(helped->row(23), "1: 24");

  auto shown = run({keys::down, keys::letter('h')});
  EXPECT_EQ(shown->row(1), "VELDIS  Keys of the reader");
  EXPECT_EQ(shown->row(2), " Space PageDown             next screenful");
  EXPECT_EQ(shown->row(3), " Shift+Space Shift+PageDown glide a screenful forward, line by line");
  EXPECT_EQ(shown->console().fkey_label(1), " Base");
}

TEST(SelectorHelp, KeepsTheHighlight) {
  TempDir dir;
  for (const char* n : {"A.LOG", "B.LOG", "C.LOG"}) dir.write(n, "=== <0001> 91/05/12 23:45, PCS00001 (x)\r\n");
  auto run = [&](std::initializer_list<uint16_t> ks, std::string& shown_row1, std::string& log_path) {
    Scenario s;
    std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s/*.LOG", dir.path().c_str());
    for (uint16_t k : ks) s.console().push_key(k);
    const std::optional<SelectEnd> rc = platform::end_unless_keys_run_out([&] { return select_log(s.view()); });
    shown_row1 = s.row(1);
    log_path = s.view().log_path;
    return std::make_pair(rc, snapshot(s.console()));
  };
  std::string row1, path;
  auto plain = run({keys::right}, row1, path);
  auto helped = run({keys::right, keys::question, keys::letter('z')}, row1, path);
  EXPECT_EQ(plain.first, std::nullopt);
  EXPECT_TRUE(helped.second == plain.second);
  run({keys::right, keys::question}, row1, path);
  EXPECT_EQ(row1, "VELDIS  Keys of the log chooser");
  auto chosen = run({keys::right, keys::letter('h'), keys::space, keys::enter}, row1, path);
  EXPECT_EQ(chosen.first, std::nullopt) << "Space pages the help (one page: it stays), Enter returns";
  chosen = run({keys::right, keys::letter('h'), keys::enter, keys::enter}, row1, path);
  EXPECT_EQ(chosen.first, SelectEnd::chosen);
  EXPECT_EQ(path, "B.LOG") << "the highlight was kept";
}

// On an 80 x 25 terminal every screen's help is one page: no page counter,
// every key's row, then (the list) where VELDIS.CFG is read, whether one is
// in use or not, and the footer of a one-page help on the last row.
TEST(Help, EachScreensHelpIsOnePageAt80x25) {
  TempDir cfg;
  std::string keep_xdg = getenv("XDG_CONFIG_HOME") != nullptr ? getenv("XDG_CONFIG_HOME") : "";
  const bool had_xdg = getenv("XDG_CONFIG_HOME") != nullptr;
  const std::string xdg = cfg.file("xdg");
  std::filesystem::create_directories(xdg + "/veldis");
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  struct Case {
    const char* what;
    bool cfg_in_use;
    CommandSheet sheet;
    const char* title;
    std::initializer_list<uint16_t> keys;  // from the list: to the screen, then its help
  };
  const Case cases[] = {
      {"the list, no VELDIS.CFG", false, list_commands(), "VELDIS  Keys of the list", {keys::question}},
      {"the list, a VELDIS.CFG in use", true, list_commands(), "VELDIS  Keys of the list", {keys::letter('h')}},
      {"the reader", false, reader_commands(), "VELDIS  Keys of the reader", {keys::enter, keys::question}},
      {"the log chooser", false, selector_commands(), "VELDIS  Keys of the log chooser", {esc_key(), keys::question}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cfg_in_use) {
      cfg.write("xdg/veldis/VELDIS.CFG", "cursor = 1\r\n");
    } else {
      std::filesystem::remove(xdg + "/veldis/VELDIS.CFG");
    }
    ListScenario l(numbered_messages(30));
    ASSERT_EQ(l.console().rows(), 24);
    std::vector<uint16_t> ks = c.keys;
    if (ks.front() == esc_key()) {
      // The chooser: ESC in the list ends the cycle; the next one offers the
      // logs of the folder.
      ASSERT_EQ(l.browse({esc_key()}), ListScenario::kNextCycle);
      ks.erase(ks.begin());
      for (uint16_t k : ks) l.console().push_key(k);
      ASSERT_EQ(platform::run_until_keys_run_out([&] { return browse_log(l.view()); }), platform::kKeysRanOut);
    } else {
      bool first = true;
      for (uint16_t k : ks) {
        l.console().push_key(k, false, first ? 1 << 30 : 0);
        first = false;
      }
      ASSERT_EQ(l.browse({}), ListScenario::kStillBrowsing);
    }
    EXPECT_EQ(l.row(1), c.title) << "one page: no page counter\n" << l.dump();
    int line = 0;
    for (size_t k = 0; k < c.sheet.count; ++line) {
      char want[160];
      k += help_line(c.sheet, k, want, sizeof want);
      EXPECT_EQ(l.row(2 + line), std::string(want).erase(std::string(want).find_last_not_of(' ') + 1));
    }
    const int last_key_row = 1 + line;
    if (std::string(c.title) == "VELDIS  Keys of the list") {
      const std::string dump = l.dump();
      // The settings lines after the keys, apart from them by a blank line
      // where there is room for it.
      const int at = l.row(last_key_row + 1).empty() ? last_key_row + 2 : last_key_row + 1;
      if (c.cfg_in_use) {
        EXPECT_EQ(l.row(at), " Settings are read from:") << dump;
        EXPECT_NE(l.row(at + 1).find("VELDIS.CFG"), std::string::npos) << dump;
      } else {
        EXPECT_EQ(l.row(at), " No VELDIS.CFG is in use; one would be read from:") << dump;
        bool named = false;
        for (int r = at + 1; r <= 23; ++r) named = named || l.row(r).find("/xdg/veldis/VELDIS.CFG") != std::string::npos;
        EXPECT_TRUE(named) << dump;
      }
    }
    EXPECT_EQ(l.row(24), "Esc or Enter: back   More in the README and in \"man veldis\"");
  }
  if (had_xdg) {
    setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(CommandLineHelp, PrintsTheKeysOfTheListAndTheReader) {
  platform::MemoryConsole console;
  platform::set_console(&console);
  testing::internal::CaptureStdout();
  char arg0[] = "veldis", arg1[] = "--help";
  char* argv[] = {arg0, arg1, nullptr};
  EXPECT_EQ(program_entry(2, argv), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  platform::set_console(nullptr);
  for (const char* line : {"Keys of the list:\n", "\n F3 I                       only the messages of the author under the cursor\n",
                           "Keys of the reader:\n", "\n Shift+PageUp               glide a screenful back, line by line\n",
                           "\n ? H                        this help\n",
                           "\n Home g                     cursor to the first entry\n",
                           "\n N                          the line before holding the text searched last\n",
                           "\n Enter Q                    back to the list, the cursor on this message\n",
                           "VELDIS.CFG is read from", "\n  TEMP, TMP ",
                           "\n  PATH ", "\n  SHELL "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_LT(out.find("Keys of the list:"), out.find("Keys of the reader:"));
}

}  // namespace
