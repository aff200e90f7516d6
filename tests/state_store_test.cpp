// The reading memory's database: what it keeps, its schema version, and what
// it does with a file system or a file it cannot use.
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/state_store.h"
#include "support/scenario.h"

using namespace testing_support;
using platform::LogMemory;
using platform::MessageKey;
using platform::StateStore;
using platform::StoreChange;
using platform::StoreOpen;

namespace {

MessageKey key(int number, const char* date) {
  MessageKey k;
  k.number = static_cast<int16_t>(number);
  std::snprintf(k.date, sizeof k.date, "%s", date);
  return k;
}

// An open store that closes itself.
struct Open {
  StateStore* store = nullptr;
  StoreOpen result = StoreOpen::failed;
  std::string why;
  Open(const std::string& path, bool create = true, int busy_ms = 5000) {
    result = platform::open_state_store(path.c_str(), create, busy_ms, store, why);
  }
  ~Open() { platform::close_state_store(store); }
};

std::vector<MessageKey> sorted(std::vector<MessageKey> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

LogMemory read_back(StateStore& store, const std::string& log) {
  LogMemory memory;
  std::string why;
  EXPECT_TRUE(platform::store_read_log(store, log, memory, why)) << why;
  return memory;
}

void exec_sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

}  // namespace

TEST(StateStore, KeepsMarksAndPlacePerLogAcrossOpenings) {
  TempDir dir;
  const std::string db = dir.file("state/veldis/state.db");
  {
    Open o(db);
    ASSERT_EQ(o.result, StoreOpen::opened) << o.why;
    StoreChange change;
    change.read = {key(1, "91/06/01"), key(2, "91/06/01"), key(3, "91/06/02")};
    change.set_place = true;
    change.place = key(2, "91/06/01");
    ASSERT_TRUE(platform::store_write(*o.store, "/logs/a.log", change, o.why)) << o.why;
    StoreChange other;
    other.read = {key(1, "92/01/01")};
    ASSERT_TRUE(platform::store_write(*o.store, "/logs/b.log", other, o.why)) << o.why;
    // Read again, unread again, and the place moved: one transaction.
    StoreChange again;
    again.read = {key(1, "91/06/01")};
    again.unread = {key(3, "91/06/02"), key(9, "99/09/09")};
    again.set_place = true;
    again.place = key(1, "91/06/01");
    ASSERT_TRUE(platform::store_write(*o.store, "/logs/a.log", again, o.why)) << o.why;
  }
  // The folders are the user's alone.
  struct stat st;
  ASSERT_EQ(stat(dir.file("state/veldis").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir.file("state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  Open o(db);
  ASSERT_EQ(o.result, StoreOpen::opened) << o.why;
  const LogMemory a = read_back(*o.store, "/logs/a.log");
  EXPECT_EQ(sorted(a.read), (std::vector<MessageKey>{key(1, "91/06/01"), key(2, "91/06/01")}));
  ASSERT_TRUE(a.has_place);
  EXPECT_EQ(a.place, key(1, "91/06/01"));
  const LogMemory b = read_back(*o.store, "/logs/b.log");
  EXPECT_EQ(b.read, (std::vector<MessageKey>{key(1, "92/01/01")}));
  EXPECT_FALSE(b.has_place);
  const LogMemory none = read_back(*o.store, "/logs/c.log");
  EXPECT_TRUE(none.read.empty());
  EXPECT_FALSE(none.has_place);

  bool kept = false;
  EXPECT_EQ(platform::store_forget(*o.store, "/logs/a.log", kept, o.why), 2);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(read_back(*o.store, "/logs/a.log").read.empty());
  EXPECT_FALSE(read_back(*o.store, "/logs/a.log").has_place);
  EXPECT_EQ(read_back(*o.store, "/logs/b.log").read.size(), 1u);
  EXPECT_EQ(platform::store_forget(*o.store, "/logs/a.log", kept, o.why), 0);
  EXPECT_FALSE(kept);
}

// A path is kept as the bytes the file system has, whatever the locale
// makes of them; SQL text around it (quotes, wildcards) means nothing.
TEST(StateStore, LogPathsAreBytesNotText) {
  TempDir dir;
  Open o(dir.file("state.db"));
  ASSERT_EQ(o.result, StoreOpen::opened) << o.why;
  const std::vector<std::string> paths = {std::string("/logs/\xff\xfe\x81.log"), "/logs/it's'; DROP TABLE logs;--",
                                          "/logs/%", "/logs/_"};
  for (size_t k = 0; k < paths.size(); ++k) {
    StoreChange change;
    change.read = {key(static_cast<int>(k) + 1, "91/06/01")};
    ASSERT_TRUE(platform::store_write(*o.store, paths[k], change, o.why)) << o.why;
  }
  for (size_t k = 0; k < paths.size(); ++k) {
    EXPECT_EQ(read_back(*o.store, paths[k]).read, (std::vector<MessageKey>{key(static_cast<int>(k) + 1, "91/06/01")}))
        << k;
  }
  EXPECT_TRUE(read_back(*o.store, "/logs/\xff\xfe").read.empty());
}

TEST(StateStore, PathFromTheEnvironment) {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string saved_xdg = xdg != nullptr ? xdg : "";
  const std::string saved_home = home != nullptr ? home : "";
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // null: no path
  } cases[] = {
      {"/st", "/h", "/st/veldis/state.db"},
      {"relative", "/h", "/h/.local/state/veldis/state.db"},
      {"", "/h", "/h/.local/state/veldis/state.db"},
      {nullptr, "/h", "/h/.local/state/veldis/state.db"},
      {nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    if (c.xdg != nullptr) {
      setenv("XDG_STATE_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    setenv("HOME", c.home, 1);
    std::string out;
    const bool found = platform::state_db_path(out);
    EXPECT_EQ(found, c.want != nullptr) << (c.xdg ? c.xdg : "(unset)");
    if (c.want != nullptr) {
      EXPECT_EQ(out, c.want);
    }
  }
  if (xdg != nullptr) {
    setenv("XDG_STATE_HOME", saved_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
  if (home != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// A database of a later version, or of another program, is opened for
// nothing and left as it was; so is a file that is no database.
TEST(StateStore, LeavesUnknownFilesAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;  // part of why
  };
  const std::vector<Case> cases = {
      {"newer version", [](const std::string& p) {
         exec_sql(p, "PRAGMA application_id = 1447382084; PRAGMA user_version = 2; CREATE TABLE logs(x);");
       }, "schema"},
      {"another program's", [](const std::string& p) { exec_sql(p, "CREATE TABLE notes(x);"); }, "schema"},
      {"garbage", [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "wb");
         for (int k = 0; k < 4096; ++k) std::fputc("garbage!"[k % 8], f);
         std::fclose(f);
       }, "not a database"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string db = dir.file("state.db");
    c.make(db);
    const std::string before = read_file(db);
    Open o(db);
    EXPECT_EQ(o.result, StoreOpen::failed) << c.name;
    EXPECT_EQ(o.store, nullptr) << c.name;
    EXPECT_NE(o.why.find(c.reason), std::string::npos) << c.name << ": " << o.why;
    EXPECT_EQ(read_file(db), before) << c.name;
  }
}

// A database cut short (a disk that filled, a copy broken off) fails at the
// opening or at the first read, never later with half the marks.
TEST(StateStore, TruncatedDatabaseFailsCleanly) {
  TempDir dir;
  const std::string db = dir.file("state.db");
  {
    Open o(db);
    ASSERT_EQ(o.result, StoreOpen::opened) << o.why;
    StoreChange change;
    for (int n = 1; n <= 2000; ++n) change.read.push_back(key(n, "91/06/01"));
    ASSERT_TRUE(platform::store_write(*o.store, "/logs/a.log", change, o.why)) << o.why;
  }
  exec_sql(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
  const auto size = std::filesystem::file_size(db);
  ASSERT_GT(size, 8192u);
  std::filesystem::resize_file(db, size / 2);
  Open o(db);
  if (o.result == StoreOpen::opened) {
    LogMemory memory;
    std::string why;
    EXPECT_FALSE(platform::store_read_log(*o.store, "/logs/a.log", memory, why));
    EXPECT_NE(why.find("malformed"), std::string::npos) << why;
  } else {
    EXPECT_FALSE(o.why.empty());
  }
}

TEST(StateStore, RefusesWhatItCannotUse) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // the database's path
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"symlink at the database", [](const TempDir& d) {
         d.write("target.db", "precious");
         std::filesystem::create_symlink(d.file("target.db"), d.file("state.db"));
         return d.file("state.db");
       }, "symbolic link"},
      {"dangling symlink", [](const TempDir& d) {
         std::filesystem::create_symlink(d.file("nowhere.db"), d.file("state.db"));
         return d.file("state.db");
       }, "symbolic link"},
      {"folder cannot be made", [](const TempDir& d) {
         d.write("plain", "a file where the folder would be");
         return d.file("plain/veldis/state.db");
       }, "Not a directory"},
      {"a directory at the database", [](const TempDir& d) {
         std::filesystem::create_directory(d.file("state.db"));
         return d.file("state.db");
       }, "Is a directory"},
      {"a FIFO at the database", [](const TempDir& d) {
         mkfifo(d.file("state.db").c_str(), 0600);
         return d.file("state.db");
       }, "not a regular file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string db = c.make(dir);
    Open o(db);
    EXPECT_EQ(o.result, StoreOpen::failed) << c.name;
    EXPECT_NE(o.why.find(c.reason), std::string::npos) << c.name << ": " << o.why;
  }
  // The link's target is never touched.
  TempDir dir;
  dir.write("target.db", "precious");
  std::filesystem::create_symlink(dir.file("target.db"), dir.file("state.db"));
  { Open o(dir.file("state.db")); }
  EXPECT_EQ(read_file(dir.file("target.db")), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.db")));
}

TEST(StateStore, OpeningWithoutCreateMakesNothing) {
  TempDir dir;
  const std::string db = dir.file("veldis/state.db");
  Open o(db, false);
  EXPECT_EQ(o.result, StoreOpen::absent) << o.why;
  EXPECT_FALSE(std::filesystem::exists(dir.file("veldis")));
}

// Another run holding the database past the wait: the change fails and says
// why; the store works again once the lock is gone.
TEST(StateStore, LockedLongerThanTheWait) {
  TempDir dir;
  const std::string db = dir.file("state.db");
  Open o(db, true, 1);
  ASSERT_EQ(o.result, StoreOpen::opened) << o.why;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  StoreChange change;
  change.read = {key(1, "91/06/01")};
  std::string why;
  EXPECT_FALSE(platform::store_write(*o.store, "/logs/a.log", change, why));
  EXPECT_NE(why.find("locked"), std::string::npos) << why;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(platform::store_write(*o.store, "/logs/a.log", change, why)) << why;
  EXPECT_EQ(read_back(*o.store, "/logs/a.log").read.size(), 1u);
}

// Two runs marking different messages of the same log at the same time, each
// in its own short transactions: both keep all they wrote.
TEST(StateStore, TwoProcessesMarkingAtOnceBothKeepTheirMarks) {
  TempDir dir;
  const std::string db = dir.file("veldis/state.db");
  constexpr int kEach = 150;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Both wait for the start, so that their writes meet.
      char go;
      close(ready[1]);
      if (read(ready[0], &go, 1) != 0) _exit(3);
      StateStore* store = nullptr;
      std::string why;
      if (platform::open_state_store(db.c_str(), true, 10000, store, why) != StoreOpen::opened) {
        std::fprintf(stderr, "%s\n", why.c_str());
        _exit(1);
      }
      for (int n = 0; n < kEach; ++n) {
        StoreChange change;
        change.read = {key(c * 1000 + n, "91/06/01")};
        change.set_place = true;
        change.place = change.read[0];
        if (!platform::store_write(*store, "/logs/same.log", change, why)) _exit(2);
      }
      platform::close_state_store(store);
      _exit(0);
    }
  }
  close(ready[0]);
  close(ready[1]);  // the start for both
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Open o(db);
  ASSERT_EQ(o.result, StoreOpen::opened) << o.why;
  const LogMemory memory = read_back(*o.store, "/logs/same.log");
  std::vector<MessageKey> want;
  for (int c = 0; c < 2; ++c) {
    for (int n = 0; n < kEach; ++n) want.push_back(key(c * 1000 + n, "91/06/01"));
  }
  EXPECT_EQ(sorted(memory.read), sorted(want));
  ASSERT_TRUE(memory.has_place);
  EXPECT_TRUE(memory.place == key(kEach - 1, "91/06/01") || memory.place == key(1000 + kEach - 1, "91/06/01"));
}

namespace {

// Runs body in a child with a mount namespace of its own, a small tmpfs at
// dir: its exit code, or -1 when such a namespace cannot be had here.
int in_small_file_system(const std::string& dir, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(100);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(100);
    if (mount("veldis-test", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

}  // namespace

// A file system that is read-only, or full: the opening or the change fails
// with the system's reason, and nothing else goes wrong.
TEST(StateStore, ReadOnlyAndFullFileSystems) {
  TempDir dir;
  const std::string mnt = dir.file("mnt");
  std::filesystem::create_directory(mnt);
  const std::string db = mnt + "/veldis/state.db";
  const int read_only = in_small_file_system(mnt, [&] {
    {
      StateStore* store = nullptr;
      std::string why;
      if (platform::open_state_store(db.c_str(), true, 100, store, why) != StoreOpen::opened) return 10;
      platform::close_state_store(store);
    }
    if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 100;
    StateStore* store = nullptr;
    std::string why;
    if (platform::open_state_store(db.c_str(), true, 100, store, why) != StoreOpen::failed) return 11;
    return why.find("Read-only file system") != std::string::npos ? 0 : 12;
  });
  if (read_only == -1) GTEST_SKIP() << "no mount namespace for a file system of the test's own";
  EXPECT_EQ(read_only, 0);

  const int full = in_small_file_system(mnt, [&] {
    StateStore* store = nullptr;
    std::string why;
    if (platform::open_state_store(db.c_str(), true, 100, store, why) != StoreOpen::opened) return 20;
    // The rest of the file system taken by a file of its own.
    std::FILE* filler = std::fopen((mnt + "/filler").c_str(), "wb");
    std::vector<char> block(4096, 'x');
    while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    if (filler != nullptr) std::fclose(filler);
    StoreChange change;
    for (int n = 0; n < 2000; ++n) change.read.push_back(key(n, "91/06/01"));
    const bool wrote = platform::store_write(*store, "/logs/a.log", change, why);
    // SQLite names it "database or disk is full" or, for its log file, "disk I/O error".
    const bool said = why.find("full") != std::string::npos || why.find("I/O") != std::string::npos;
    platform::close_state_store(store);
    if (wrote) return 21;
    if (!said) return 22;
    // Room again: the database is whole, without the failed change, and
    // takes it now.
    std::remove((mnt + "/filler").c_str());
    if (platform::open_state_store(db.c_str(), true, 100, store, why) != StoreOpen::opened) return 23;
    LogMemory memory;
    bool reads = platform::store_read_log(*store, "/logs/a.log", memory, why) && memory.read.empty();
    reads = reads && platform::store_write(*store, "/logs/a.log", change, why) &&
            platform::store_read_log(*store, "/logs/a.log", memory, why) && memory.read.size() == 2000;
    platform::close_state_store(store);
    return reads ? 0 : 24;
  });
  EXPECT_EQ(full, 0);
}
