// The reading memory on the in-memory console: the N marks, c and u, the
// place a log is left at, across runs (one run's memory closed before the
// next), with the database in a scratch folder; and the program going on
// without it when the database cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "frame/log_view.h"
#include "memory/reading_memory.h"
#include "platform/state_store.h"
#include "support/list_scenario.h"

using namespace testing_support;

namespace {

uint16_t k(uint8_t scan_code) { return key(scan_code); }
const uint16_t RET = k(scan::enter), DOWN = k(scan::down), LEFT = k(scan::left), Q = k(scan::q),
               C = k(scan::c), U = k(scan::u), NEXT_PAGE = k(scan::roll_up);

// The state folder of each test, XDG_STATE_HOME pointing into it.
class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_STATE_HOME");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    memory::end_memory();
  }
  void TearDown() override {
    memory::end_memory();
    if (had_old_) {
      setenv("XDG_STATE_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  std::string db() const { return state_.file("veldis/state.db"); }
  // A new run: the memory of the last closed, the settings as VELDIS.CFG gives them.
  static int run(ListScenario& l, std::initializer_list<uint16_t> keys) {
    memory::end_memory();
    return l.browse(keys);
  }
  static void marks_on(ListScenario& l) { l.view().settings.marks = 1; }
  // Which of the list's rows 3 … 3 + n − 1 show N in column 9.
  static std::string unread_rows(ListScenario& l, int n) {
    std::string out;
    for (int r = 3; r < 3 + n; ++r) out += l.console().cell(9, r).byte == 'N' ? 'N' : '.';
    return out;
  }

  TempDir state_;
  bool had_old_ = false;
  std::string old_;
};

}  // namespace

TEST_F(Memory, UnreadMessagesShowNInColumnNineInBothLayouts) {
  ListScenario l(numbered_messages(5));
  marks_on(l);
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.row(3), " 000001 N山田太郎      ●題名1");
  EXPECT_EQ(unread_rows(l, 5), "NNNNN");
  // Reading shows a message: it counts as read, in the list it returns to.
  EXPECT_EQ(run(l, {DOWN, RET, RET}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(l, 5), "N.NNN") << l.dump();
  EXPECT_EQ(l.row(4), " 000002  山田太郎      ●題名2");
  // The date layout has the same blank in front of the author.
  EXPECT_EQ(run(l, {k(scan::m)}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.row(3), "91/05/12N山田太郎      ●題名1");
  EXPECT_EQ(unread_rows(l, 5), "N.NNN");
}

TEST_F(Memory, MarksOutlastTheRunAndFollowTheReader) {
  ListScenario l(numbered_messages(8));
  marks_on(l);
  // Read 2, then on to 3 and 4 with LEFT, back to the list, quit.
  EXPECT_EQ(run(l, {DOWN, RET, LEFT, LEFT, RET, Q}), ListScenario::kQuit);
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(l, 8), "N...NNNN") << l.dump();
  // c: every message of the list; u: the one under the cursor unread again.
  EXPECT_EQ(run(l, {C, DOWN, DOWN, DOWN, DOWN, DOWN, U, Q}), ListScenario::kQuit);
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(l, 8), ".....N..") << l.dump();
  // Read again after u, it counts again.
  EXPECT_EQ(run(l, {DOWN, DOWN, DOWN, DOWN, DOWN, RET, RET, Q}), ListScenario::kQuit);
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(l, 8), "........");
}

TEST_F(Memory, CatchUpTakesOnlyTheMessagesOfTheCurrentList) {
  std::vector<Message> m = numbered_messages(6);
  for (int i : {1, 3}) m[i].id = "PCS00002";
  ListScenario l(m);
  l.view().settings.author = 0;  // IDs in the author column
  marks_on(l);
  // Narrowed to PCS00002 (messages 2 and 4), caught up, the whole list again.
  EXPECT_EQ(run(l, {DOWN, k(scan::i), C, k(scan::a)}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(l, 6), "N.N.NN") << l.dump();
}

// Without marks = 1, c and u are no keys of the list, no N is shown and
// nothing is written anywhere.
TEST_F(Memory, OffUnlessTheSettingsSaySo) {
  ListScenario l(numbered_messages(5));
  EXPECT_EQ(run(l, {DOWN, RET, RET, C, U}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(l, 5), ".....");
  EXPECT_EQ(l.row(3), " 000001  山田太郎        題名1");
  EXPECT_FALSE(std::filesystem::exists(state_.file("veldis")));
  EXPECT_EQ(l.console().reported(), "");
}

TEST_F(Memory, ResumeOpensWhereTheLogWasLeft) {
  ListScenario l(numbered_messages(60));  // pages of 22
  l.view().settings.resume = 1;
  // The message read last is the place, wherever the cursor went after it.
  EXPECT_EQ(run(l, {NEXT_PAGE, DOWN, DOWN, RET, LEFT, RET, k(scan::up), k(scan::up), Q}), ListScenario::kQuit);
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.view().cur_page, 1);
  EXPECT_EQ(l.view().cur_row, 3);
  EXPECT_TRUE(l.mark_on_row(3 + 3)) << l.dump();
  EXPECT_EQ(l.row(1).substr(66), "Page:2/3");
  // A run with nothing read leaves the log at the cursor's message.
  EXPECT_EQ(run(l, {NEXT_PAGE, DOWN, Q}), ListScenario::kQuit);
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.view().cur_page, 2);
  EXPECT_EQ(l.view().cur_row, 4);
  // Without resume the start is the usual one, and the place is kept.
  l.view().settings.resume = 0;
  EXPECT_EQ(run(l, {Q}), ListScenario::kQuit);
  EXPECT_EQ(l.view().cur_page, 0);
  l.view().settings.resume = 1;
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.view().cur_page, 2);
  EXPECT_EQ(l.view().cur_row, 4);
}

// A message is known by its number and date: a log that grew or lost
// messages in front keeps its marks and its place on the same messages; one
// whose message is gone (or replaced by another of the same number) falls
// back to the usual start.
TEST_F(Memory, MessagesAreKnownByNumberAndDateNotByOffset) {
  std::vector<Message> m = numbered_messages(30);
  ListScenario l(m);
  marks_on(l);
  l.view().settings.resume = 1;
  // Read 24 (page 2, row 1) and 25.
  EXPECT_EQ(run(l, {NEXT_PAGE, DOWN, RET, LEFT, RET, Q}), ListScenario::kQuit);

  // Five messages gone from the front, five more at the end.
  std::vector<Message> edited(m.begin() + 5, m.end());
  for (const Message& extra : numbered_messages(5, 31)) edited.push_back(extra);
  l.dir().write("list.log", log_bytes(edited));
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  // Message 25 is now the list's entry 19: page 1, row 19.
  EXPECT_EQ(l.view().cur_page, 0);
  EXPECT_EQ(l.view().cur_row, 19);
  EXPECT_EQ(unread_rows(l, 22), std::string(18, 'N') + "..NN") << l.dump();

  // Message 25 replaced by another of the same number on another day.
  edited[19].date = "91/07/01 10:00";
  l.dir().write("list.log", log_bytes(edited));
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.view().cur_page, 0);
  EXPECT_EQ(l.view().cur_row, 0);
  EXPECT_EQ(unread_rows(l, 22).substr(18, 2), ".N");
  // With the page setting the fallback is its last page.
  l.view().settings.page = 1;
  EXPECT_EQ(run(l, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.view().cur_page, 1);
}

// A date on the line after the header (the header's own has none) is the
// date the list shows, and the one the marks go by.
TEST_F(Memory, ADateOnTheNextLineIsTheMessagesDate) {
  const std::string log = raw_log({"=== <0001> 91/06/01 21:03, PCS00001 (山田)", "標題: 一",
                                   "=== <0002> ----, PCS00002 (佐藤)", " 91/06/02 08:00 の発言", "標題: 二",
                                   "=== <0003> 91/06/03 09:00, PCS00003 (鈴木)", "標題: 三"});
  ListScenario l(log);
  marks_on(l);
  EXPECT_EQ(run(l, {DOWN, RET, RET, Q}), ListScenario::kQuit);
  EXPECT_EQ(run(l, {k(scan::m)}), ListScenario::kStillBrowsing);
  EXPECT_EQ(l.row(4).substr(0, 9), "91/06/02 ") << l.dump();
  EXPECT_EQ(unread_rows(l, 3), "N.N");
}

// Whatever is wrong with the database, the log is browsed and read as ever,
// the marks of this run shown, and one line on the error stream says why.
TEST_F(Memory, WorksWithoutTheDatabaseAndSaysSoOnce) {
  struct Case {
    const char* what;
    void (*make)(const std::string& db, const TempDir& state);
    const char* reason;
  };
  const Case cases[] = {
      {"a symlink at the database", [](const std::string& db, const TempDir& state) {
         std::filesystem::create_directories(state.file("veldis"));
         state.write("elsewhere.db", "");
         std::filesystem::create_symlink(state.file("elsewhere.db"), db);
       }, "symbolic link"},
      {"a corrupt database", [](const std::string& db, const TempDir& state) {
         std::filesystem::create_directories(state.file("veldis"));
         state.write("veldis/state.db", std::string(8192, 'x'));
         (void)db;
       }, "not a database"},
      {"a folder that cannot be made", [](const std::string&, const TempDir& state) {
         state.write("veldis", "a file");
       }, "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    c.make(state.file("veldis/state.db"), state);
    ListScenario l(numbered_messages(5));
    marks_on(l);
    l.view().settings.resume = 1;
    memory::end_memory();
    EXPECT_EQ(l.browse({DOWN, RET, LEFT, RET, C, U}), ListScenario::kStillBrowsing);
    EXPECT_EQ(unread_rows(l, 5), "..N..") << l.dump();
    const std::string& said = l.console().reported();
    EXPECT_EQ(said.find("veldis: the reading memory is off for this run: "), 0u) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  }
  setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
}

TEST_F(Memory, ForgetDropsOneLog) {
  std::string other;
  {
    ListScenario b(numbered_messages(4));
    marks_on(b);
    EXPECT_EQ(run(b, {C, Q}), ListScenario::kQuit);
    ASSERT_TRUE(platform::full_file_path(b.log_path().c_str(), other));
  }
  ListScenario a(numbered_messages(4));
  marks_on(a);
  EXPECT_EQ(run(a, {C, Q}), ListScenario::kQuit);
  memory::end_memory();

  const memory::ForgetResult gone = memory::forget_log(a.log_path().c_str());
  EXPECT_EQ(gone.result, memory::Forget::forgotten) << gone.why;
  EXPECT_EQ(gone.marks, 4);
  EXPECT_EQ(memory::forget_log(a.log_path().c_str()).result, memory::Forget::nothing_kept);
  EXPECT_EQ(run(a, {}), ListScenario::kStillBrowsing);
  EXPECT_EQ(unread_rows(a, 4), "NNNN") << a.dump();
  // The other log keeps its marks.
  platform::StateStore* store = nullptr;
  std::string why;
  ASSERT_EQ(platform::open_state_store(db().c_str(), false, 1000, store, why), platform::StoreOpen::opened) << why;
  platform::LogMemory kept;
  EXPECT_TRUE(platform::store_read_log(*store, other, kept, why)) << why;
  EXPECT_EQ(kept.read.size(), 4u);
  platform::close_state_store(store);
}

// Nothing kept anywhere yet: nothing to forget, and no database made for it.
TEST_F(Memory, ForgetWithoutADatabaseMakesNone) {
  const memory::ForgetResult none = memory::forget_log("/logs/never.log");
  EXPECT_EQ(none.result, memory::Forget::nothing_kept);
  EXPECT_EQ(none.path, "/logs/never.log");
  EXPECT_FALSE(std::filesystem::exists(state_.file("veldis")));
}

// veldis --forget FILE, the real program: what it says, its exit status, and
// what is left in the database.
TEST_F(Memory, ForgetOption) {
  TempDir logs;
  const std::string a = logs.write("a.log", "x");
  const std::string b = logs.write("b.log", "x");
  auto veldis = [&](const std::string& args) {
    const std::string out = logs.file("out.txt"), err = logs.file("err.txt");
    const std::string line = "cd " + logs.path() + " && XDG_STATE_HOME=" + state_.path() + " " + VELDIS_BINARY + " " +
                             args + " >" + out + " 2>" + err + " </dev/null";
    const int raw = std::system(line.c_str());
    return std::make_tuple(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err));
  };
  // No database yet: nothing to forget, and none is made.
  EXPECT_EQ(veldis("--forget a.log"), std::make_tuple(0, "veldis: nothing is kept for " + a + "\n", std::string()));
  EXPECT_FALSE(std::filesystem::exists(state_.file("veldis")));

  {
    platform::StateStore* store = nullptr;
    std::string why;
    ASSERT_EQ(platform::open_state_store(db().c_str(), true, 1000, store, why), platform::StoreOpen::opened) << why;
    platform::StoreChange change;
    change.read.resize(3);
    for (int n = 0; n < 3; ++n) change.read[n].number = static_cast<int16_t>(n + 1);
    ASSERT_TRUE(platform::store_write(*store, a, change, why)) << why;
    ASSERT_TRUE(platform::store_write(*store, b, change, why)) << why;
    platform::close_state_store(store);
  }
  // A relative FILE is the log of that name in the current directory.
  EXPECT_EQ(veldis("--forget a.log"), std::make_tuple(0, "veldis: forgot " + a + " (3 read messages)\n", std::string()));
  EXPECT_EQ(veldis("--forget a.log"), std::make_tuple(0, "veldis: nothing is kept for " + a + "\n", std::string()));
  EXPECT_EQ(std::get<0>(veldis("--forget")), 2);
  EXPECT_EQ(std::get<2>(veldis("--forget")), "veldis: --forget needs the log's FILE\nTry 'veldis --help'.\n");

  platform::StateStore* store = nullptr;
  std::string why;
  ASSERT_EQ(platform::open_state_store(db().c_str(), false, 1000, store, why), platform::StoreOpen::opened) << why;
  platform::LogMemory kept;
  EXPECT_TRUE(platform::store_read_log(*store, b, kept, why));
  EXPECT_EQ(kept.read.size(), 3u);
  platform::close_state_store(store);

  // A database it cannot use: said on the error stream, exit status 1.
  std::filesystem::remove(db());
  std::filesystem::remove(db() + "-wal");
  std::filesystem::remove(db() + "-shm");
  std::filesystem::create_symlink(b, db());
  const auto [status, out, err] = veldis("--forget a.log");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("veldis: a.log: cannot forget: ", 0), 0u) << err;
  EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
}
