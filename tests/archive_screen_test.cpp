// "/" in the log chooser: every log it offers searched, the results screen,
// a result's log opened narrowed to the text, and the way back with ESC.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "platform/keys.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

// A key scripted to come only when read: no look at the keyboard (the scan's,
// the search's) sees it first.
constexpr int kAfterTheScan = 1 << 30;

class ArchiveScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // a.log: the text in the body of 2; b.log: nowhere; c.log: in the title
    // of 5, half-width, and in the body of 7.
    logs_["a.log"] = log_bytes({{1, "PCS00001", "山田", "91/05/12 23:45", "挨拶", {}, {"", "こんにちは", ""}},
                                  {2, "PCS00002", "鈴木", "91/05/13 10:00", "買い物", {}, {"", "モデムを買いました", ""}},
                                  {3, "PCS00001", "山田", "91/05/14 10:00", "返事", {}, {"", "よかったですね", ""}}});
    logs_["b.log"] = log_bytes({{1, "PCS00003", "佐藤", "91/06/01 10:00", "別件", {}, {"", "なにもなし", ""}}});
    logs_["c.log"] = log_bytes({{4, "PCS00004", "田中", "91/07/01 10:00", "前置き", {}, {"", "まえおき", ""}},
                                  {5, "PCS00004", "田中", "91/07/02 10:00", "ﾓﾃﾞﾑの話", {}, {"", "速いです", ""}},
                                  {6, "PCS00001", "山田", "91/07/03 10:00", "別の話", {}, {"", "ちがう", ""}},
                                  {7, "PCS00002", "鈴木", "91/07/04 10:00", "続き", {}, {"", "うちのモデムも", ""}}});
    for (const auto& [name, bytes] : logs_) dir_.write(name, bytes);
    std::snprintf(s_.view().file_spec, sizeof s_.view().file_spec, "%s/*.log", dir_.path().c_str());
  }
  void search_for(const std::string& text) {
    s_.console().push_key(keys::slash);
    s_.console().push_text(text);
    s_.console().push_key(keys::enter);
  }
  void run() {
    // The program's loop of view cycles.
    platform::run_until_keys_run_out([this] {
      CycleEnd end;
      do {
        end = browse_log(s_.view());
      } while (end == CycleEnd::next_cycle);
      return end;
    });
  }
  // The row of the results screen's cursor mark (from 3), or 0.
  int mark_row() {
    const std::string shape = s_.view().settings.shape;
    int found = 0;
    for (int r = 3; r < 3 + s_.view().lines_per_page; ++r) {
      const std::string bytes = s_.console().row_bytes(r, false);
      if (bytes.size() >= 35 + shape.size() && bytes.compare(35, shape.size(), shape) == 0) {
        EXPECT_EQ(found, 0) << "two marks";
        found = r;
      }
    }
    return found;
  }

  TempDir dir_;
  std::map<std::string, std::string> logs_;
  Scenario s_;
};

// 「text」が見つかりません。 in Shift_JIS.
std::string not_found_notice(const std::string& utf8_text) {
  char quoted[128];
  std::snprintf(quoted, sizeof quoted, "%s%s%s", text::kOpenQuote, sjis(utf8_text).c_str(), text::kCloseQuote);
  char notice[160];
  std::snprintf(notice, sizeof notice, text::kNotFoundFormat, quoted);
  return notice;
}

TEST_F(ArchiveScreenTest, SlashSearchesEveryLogOfferedAndListsTheMatches) {
  search_for("モデム");
  run();
  EXPECT_EQ(s_.row(1).substr(0, 42), "Log          Number  Author          Title");
  EXPECT_NE(s_.row(1).find("3 found in 2 logs"), std::string::npos) << s_.row(1);
  EXPECT_NE(s_.row(1).find("Page:1/1"), std::string::npos) << s_.row(1);
  EXPECT_EQ(s_.row(3).substr(0, 19), "a.log        000002");
  EXPECT_NE(s_.row(3).find(s_.view().settings.author == 0 ? "PCS00002" : "鈴木"), std::string::npos);
  EXPECT_NE(s_.row(3).find("買い物"), std::string::npos);
  EXPECT_EQ(s_.row(4).substr(0, 19), "c.log        000005");
  EXPECT_NE(s_.row(4).find("ﾓﾃﾞﾑの話"), std::string::npos) << "a half-width title matches the full-width text";
  EXPECT_EQ(s_.row(5).substr(0, 19), "c.log        000007");
  EXPECT_EQ(s_.row(6), "") << "b.log holds no match";
  EXPECT_EQ(mark_row(), 3);
  EXPECT_FALSE(s_.console().prompt_open());
}

TEST_F(ArchiveScreenTest, KeysMoveTheCursorAndPageTheResults) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    int row;
    const char* page;
  } cases[] = {
      {"down", {key(scan::down)}, 4, "Page:1/1"},
      {"down past the last stays", {key(scan::down), key(scan::down), key(scan::down)}, 5, "Page:1/1"},
      {"next page: there is none", {key(scan::space, ' ')}, 3, "Page:1/1"},
      {"last, then up", {key(scan::end), key(scan::up)}, 4, "Page:1/1"},
      {"last, then first", {key(scan::end), key(scan::home)}, 3, "Page:1/1"},
      {"up on the first stays", {key(scan::up)}, 3, "Page:1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_.view().archive_results.reset();
    search_for("モデム");
    for (uint16_t k : c.keys) s_.console().push_key(k);
    run();
    EXPECT_EQ(mark_row(), c.row);
    EXPECT_NE(s_.row(1).find(c.page), std::string::npos) << s_.row(1);
  }
}

// RETURN on the third result: c.log's list narrowed to the two messages
// holding the text, the cursor on 7.
TEST_F(ArchiveScreenTest, ReturnOpensTheLogNarrowedToTheText) {
  search_for("モデム");
  s_.console().push_key(key(scan::down));
  s_.console().push_key(key(scan::down));
  s_.console().push_key(keys::enter);
  run();
  EXPECT_EQ(std::string(s_.view().log_path), dir_.file("c.log"));
  ASSERT_EQ(s_.view().last_index, 1) << "the list narrowed to 5 and 7";
  EXPECT_EQ(s_.view().numbers[0], 5);
  EXPECT_EQ(s_.view().numbers[1], 7);
  EXPECT_EQ(s_.view().narrowed, 1);
  EXPECT_EQ(cursor_index(s_.view()), 1) << "the cursor on 7";
  EXPECT_EQ(s_.row(3).substr(0, 7), " 000005");
  EXPECT_EQ(s_.row(4).substr(0, 7), " 000007");
}

// ESC in that list: the results, the cursor on the row it was on; ESC again:
// the chooser. The keys come once the log is open (the list takes no key
// typed before it).
TEST_F(ArchiveScreenTest, EscFromTheListGivesTheResultsAndEscThereTheChooser) {
  for (int escapes : {1, 2}) {
    SCOPED_TRACE(escapes);
    s_.view().archive_results.reset();
    search_for("モデム");
    s_.console().push_key(key(scan::down));
    s_.console().push_key(key(scan::down));
    s_.console().push_key(keys::enter);
    for (int k = 0; k < escapes; ++k) s_.console().push_key(keys::esc, false, kAfterTheScan);
    run();
    if (escapes == 1) {
      EXPECT_NE(s_.row(1).find("3 found in 2 logs"), std::string::npos) << s_.row(1);
      EXPECT_EQ(mark_row(), 5) << "the same row as before";
    } else {
      EXPECT_EQ(s_.row(1), "");
      EXPECT_EQ(s_.row(3), "a.log          b.log          c.log");
    }
  }
}

// ESC on the results gives the chooser as it was when "/" was typed: its
// highlight on the same name, and, when the names need more rows than the
// screen has, the same rows of them shown. Forty logs in five columns on a
// screen of six rows of names; the keys move the highlight to the 38th,
// which shows the rows from the third on.
TEST(ArchiveScreenPlace, EscOnTheResultsGivesTheChooserAsItWas) {
  TempDir dir;
  for (int k = 0; k < 40; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "l%02d.log", k);
    dir.write(name, log_bytes({{k + 1, "PCS00001", "山田", "91/05/12 23:45", "話", {}, {"", "モデム", ""}}}));
  }
  struct Case {
    const char* what;
    std::vector<uint16_t> moves;
    int highlighted;  // the name
    int first_row;    // the row of names on screen row 3
  } cases[] = {
      {"the first name, nothing scrolled", {}, 0, 0},
      {"a name of the first rows", {key(scan::right), key(scan::down)}, 6, 0},
      {"a name below the rows first shown", {key(scan::down), key(scan::down), key(scan::down), key(scan::down),
                                             key(scan::down), key(scan::down), key(scan::down), key(scan::right),
                                             key(scan::right)},
       37, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // escape: 0 none, 1 ESC on the results, 2 a result opened, ESC in its
    // list (the results again), ESC on the results.
    auto run = [&](Scenario& s, int escape) {
      std::snprintf(s.view().file_spec, sizeof s.view().file_spec, "%s/*.log", dir.path().c_str());
      for (uint16_t k : c.moves) s.console().push_key(k);
      s.console().push_key(keys::slash);
      s.console().push_text("モデム");
      s.console().push_key(keys::enter);
      if (escape == 2) s.console().push_key(keys::enter, false, kAfterTheScan);
      for (int k = 0; k < escape; ++k) s.console().push_key(keys::esc, false, kAfterTheScan);
      platform::run_until_keys_run_out([&s] {
        CycleEnd end;
        do {
          end = browse_log(s.view());
        } while (end == CycleEnd::next_cycle);
        return end;
      });
    };
    Scenario searched(8);
    run(searched, 0);
    EXPECT_NE(searched.row(1).find("40 found in 40 logs"), std::string::npos) << searched.dump();
    for (int escape : {1, 2}) {
      SCOPED_TRACE(escape == 1 ? "ESC on the results" : "back from a result's list");
      Scenario s(8);
      run(s, escape);
      EXPECT_EQ(s.row(1), "") << "the chooser, not the results";
      char first[16];
      std::snprintf(first, sizeof first, "l%02d.log", c.first_row * 5);
      EXPECT_EQ(s.row(3).substr(0, 7), first) << s.dump();
      for (int k = c.first_row * 5; k < c.first_row * 5 + 30 && k < 40; ++k) {
        EXPECT_EQ(s.console().cell((k % 5) * 15 + 1, k / 5 - c.first_row + 3).reverse, k == c.highlighted)
            << "name " << k;
      }
    }
  }
}

TEST_F(ArchiveScreenTest, NoMatchGivesTheNoticeThenTheChooser) {
  search_for("存在しない");
  run();
  EXPECT_NE(s_.row(10).find(utf8(not_found_notice("存在しない"))), std::string::npos) << s_.row(10);

  s_.view().archive_results.reset();
  search_for("存在しない");
  s_.console().push_key(key(scan::space, ' '));
  run();
  EXPECT_EQ(s_.row(3), "a.log          b.log          c.log");
  EXPECT_EQ(s_.row(10), "");
}

// Logs the chooser listed that are gone when the search comes to them: a
// notice says how many could not be read, then the results of the others
// come, or the not-found notice when they hold nothing. The logs go as
// RETURN ends the prompt.
TEST_F(ArchiveScreenTest, LogsThatCannotBeReadAreCountedInANotice) {
  struct Case {
    const char* what;
    std::vector<std::string> gone;
    const char* notice;
    const char* counter;  // the results' counter after a key, or null: not found
  } cases[] = {
      {"one log without the text", {"b.log"}, "1 log could not be read.", "3 found in 2 logs"},
      {"two logs, one with the text", {"b.log", "c.log"}, "2 logs could not be read.", "1 found in 1 logs"},
      {"every log with the text", {"a.log", "c.log"}, "2 logs could not be read.", nullptr},
  };
  for (const Case& c : cases) {
    for (const bool key_after : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (key_after ? ", a key after the notice" : ""));
      s_.view().archive_results.reset();
      for (const char* name : {"a.log", "b.log", "c.log"}) dir_.write(name, logs_.at(name));
      const size_t after_enter = key_after ? 1 : 0;
      s_.console().on_read_key([&] {
        if (s_.console().keys_left() != after_enter + 1) return;
        for (const std::string& name : c.gone) std::remove(dir_.file(name).c_str());
      });
      search_for("モデム");
      if (key_after) s_.console().push_key(key(scan::space, ' '), false, kAfterTheScan);
      run();
      s_.console().on_read_key(nullptr);
      if (!key_after) {
        EXPECT_NE(s_.row(10).find(c.notice), std::string::npos) << s_.dump();
        EXPECT_EQ(s_.row(1), "") << "no results before the notice is read";
      } else if (c.counter != nullptr) {
        EXPECT_NE(s_.row(1).find(c.counter), std::string::npos) << s_.dump();
      } else {
        EXPECT_NE(s_.row(10).find(utf8(not_found_notice("モデム"))), std::string::npos) << s_.dump();
      }
    }
  }
  // Every log read: no notice, the results at once.
  s_.view().archive_results.reset();
  for (const char* name : {"a.log", "b.log", "c.log"}) dir_.write(name, logs_.at(name));
  search_for("モデム");
  run();
  EXPECT_NE(s_.row(1).find("3 found in 2 logs"), std::string::npos) << s_.dump();
  EXPECT_EQ(s_.dump().find("could not be read"), std::string::npos);
}

// ESC at the first look at the keyboard of the search: nothing found yet, the
// chooser as it was, its highlight where it was.
TEST_F(ArchiveScreenTest, EscDuringTheSearchGivesTheChooserBack) {
  s_.console().push_key(key(scan::right));
  search_for("モデム");
  s_.console().push_key(keys::esc);
  run();
  EXPECT_EQ(s_.row(1), "");
  EXPECT_EQ(s_.row(3), "a.log          b.log          c.log");
  EXPECT_TRUE(s_.console().cell(16, 3).reverse) << "b.log still highlighted";
  EXPECT_FALSE(s_.console().cell(1, 3).reverse);
  EXPECT_FALSE(s_.console().prompt_open());
}

// The bottom row while the logs are searched: the share done and the log
// searched now. ESC at the second look at the keyboard stops the search: the
// first look comes before a.log's results are handed over, the second before
// b.log's at the latest, so what was found by then is a.log's message or
// nothing (then the chooser as it was).
TEST_F(ArchiveScreenTest, TheBottomRowShowsTheShareAndTheLogSearched) {
  search_for("モデム");
  s_.console().push_key(keys::esc, false, 1);
  run();
  char share[64];
  std::snprintf(share, sizeof share, text::kSearchingFormat, 0);
  EXPECT_EQ(s_.console().prompts_at_polls(), std::vector<std::string>{std::string(share) + "  a.log"});
  EXPECT_FALSE(s_.console().prompt_open());
  if (s_.row(1).empty()) {
    EXPECT_EQ(s_.row(3), "a.log          b.log          c.log");
  } else {
    EXPECT_NE(s_.row(1).find("1 found in 1 logs"), std::string::npos) << s_.row(1);
    EXPECT_EQ(s_.row(3).substr(0, 19), "a.log        000002");
    EXPECT_EQ(s_.row(4), "");
  }
}

// ? and H: the results' own keys; any key then gives the results back.
TEST_F(ArchiveScreenTest, HelpShowsTheKeysOfTheResults) {
  for (uint16_t help : {keys::question, key(scan::h, 'h')}) {
    s_.view().archive_results.reset();
    search_for("モデム");
    s_.console().push_key(help);
    run();
    const std::string screen = s_.dump();
    EXPECT_NE(screen.find("VELDIS  Keys of the search results"), std::string::npos) << screen;
    EXPECT_NE(screen.find("back to the log chooser"), std::string::npos) << screen;
    EXPECT_NE(screen.find("open the result's log, its list narrowed to the text"), std::string::npos) << screen;

    s_.view().archive_results.reset();
    search_for("モデム");
    s_.console().push_key(help);
    s_.console().push_key(key(scan::x, 'x'));
    run();
    EXPECT_NE(s_.row(1).find("3 found in 2 logs"), std::string::npos) << s_.row(1);
  }
}

TEST_F(ArchiveScreenTest, EscOnThePromptLeavesTheChooser) {
  s_.console().push_key(keys::slash);
  s_.console().push_text("モデム");
  s_.console().push_key(keys::esc);
  run();
  EXPECT_EQ(s_.row(3), "a.log          b.log          c.log");
  EXPECT_EQ(s_.row(1), "");
}

}  // namespace
