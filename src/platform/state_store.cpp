#include "platform/state_store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/system_services.h"

namespace platform {

bool operator==(const MessageKey& a, const MessageKey& b) {
  return a.number == b.number && std::strcmp(a.date, b.date) == 0;
}

bool operator<(const MessageKey& a, const MessageKey& b) {
  if (a.number != b.number) return a.number < b.number;
  return std::strcmp(a.date, b.date) < 0;
}

struct StateStore {
  sqlite3* db = nullptr;
};

namespace {

// SQLite is loaded when the memory is first used, not at start-up: most
// runs keep no memory, and loading the library costs every start a few
// hundred microseconds.
struct SqliteApi {
  decltype(&::sqlite3_bind_blob) bind_blob = nullptr;
  decltype(&::sqlite3_bind_int) bind_int = nullptr;
  decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&::sqlite3_busy_timeout) busy_timeout = nullptr;
  decltype(&::sqlite3_changes) changes = nullptr;
  decltype(&::sqlite3_clear_bindings) clear_bindings = nullptr;
  decltype(&::sqlite3_close) close = nullptr;
  decltype(&::sqlite3_column_blob) column_blob = nullptr;
  decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&::sqlite3_column_int) column_int = nullptr;
  decltype(&::sqlite3_column_int64) column_int64 = nullptr;
  decltype(&::sqlite3_column_text) column_text = nullptr;
  decltype(&::sqlite3_column_type) column_type = nullptr;
  decltype(&::sqlite3_db_readonly) db_readonly = nullptr;
  decltype(&::sqlite3_errcode) errcode = nullptr;
  decltype(&::sqlite3_errmsg) errmsg = nullptr;
  decltype(&::sqlite3_exec) exec = nullptr;
  decltype(&::sqlite3_finalize) finalize = nullptr;
  decltype(&::sqlite3_free) free = nullptr;
  decltype(&::sqlite3_mprintf) mprintf = nullptr;
  decltype(&::sqlite3_open_v2) open_v2 = nullptr;
  decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&::sqlite3_reset) reset = nullptr;
  decltype(&::sqlite3_step) step = nullptr;
};

SqliteApi sqlite_api;

// The library's functions, loaded once; false (why saying so) when it cannot be.
bool load_sqlite(std::string& why) {
  static int loaded = 0;  // 0 not tried, 1 loaded, -1 failed
  static std::string failure;
  if (loaded == 0) {
    void* lib = ::dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_LOCAL);
    bool ok = lib != nullptr;
    ok = ok && (sqlite_api.bind_blob = reinterpret_cast<decltype(sqlite_api.bind_blob)>(::dlsym(lib, "sqlite3_bind_blob"))) != nullptr;
    ok = ok && (sqlite_api.bind_int = reinterpret_cast<decltype(sqlite_api.bind_int)>(::dlsym(lib, "sqlite3_bind_int"))) != nullptr;
    ok = ok && (sqlite_api.bind_int64 = reinterpret_cast<decltype(sqlite_api.bind_int64)>(::dlsym(lib, "sqlite3_bind_int64"))) != nullptr;
    ok = ok && (sqlite_api.busy_timeout = reinterpret_cast<decltype(sqlite_api.busy_timeout)>(::dlsym(lib, "sqlite3_busy_timeout"))) != nullptr;
    ok = ok && (sqlite_api.changes = reinterpret_cast<decltype(sqlite_api.changes)>(::dlsym(lib, "sqlite3_changes"))) != nullptr;
    ok = ok && (sqlite_api.clear_bindings = reinterpret_cast<decltype(sqlite_api.clear_bindings)>(::dlsym(lib, "sqlite3_clear_bindings"))) != nullptr;
    ok = ok && (sqlite_api.close = reinterpret_cast<decltype(sqlite_api.close)>(::dlsym(lib, "sqlite3_close"))) != nullptr;
    ok = ok && (sqlite_api.column_blob = reinterpret_cast<decltype(sqlite_api.column_blob)>(::dlsym(lib, "sqlite3_column_blob"))) != nullptr;
    ok = ok && (sqlite_api.column_bytes = reinterpret_cast<decltype(sqlite_api.column_bytes)>(::dlsym(lib, "sqlite3_column_bytes"))) != nullptr;
    ok = ok && (sqlite_api.column_int = reinterpret_cast<decltype(sqlite_api.column_int)>(::dlsym(lib, "sqlite3_column_int"))) != nullptr;
    ok = ok && (sqlite_api.column_int64 = reinterpret_cast<decltype(sqlite_api.column_int64)>(::dlsym(lib, "sqlite3_column_int64"))) != nullptr;
    ok = ok && (sqlite_api.column_text = reinterpret_cast<decltype(sqlite_api.column_text)>(::dlsym(lib, "sqlite3_column_text"))) != nullptr;
    ok = ok && (sqlite_api.column_type = reinterpret_cast<decltype(sqlite_api.column_type)>(::dlsym(lib, "sqlite3_column_type"))) != nullptr;
    ok = ok && (sqlite_api.db_readonly = reinterpret_cast<decltype(sqlite_api.db_readonly)>(::dlsym(lib, "sqlite3_db_readonly"))) != nullptr;
    ok = ok && (sqlite_api.errcode = reinterpret_cast<decltype(sqlite_api.errcode)>(::dlsym(lib, "sqlite3_errcode"))) != nullptr;
    ok = ok && (sqlite_api.errmsg = reinterpret_cast<decltype(sqlite_api.errmsg)>(::dlsym(lib, "sqlite3_errmsg"))) != nullptr;
    ok = ok && (sqlite_api.exec = reinterpret_cast<decltype(sqlite_api.exec)>(::dlsym(lib, "sqlite3_exec"))) != nullptr;
    ok = ok && (sqlite_api.finalize = reinterpret_cast<decltype(sqlite_api.finalize)>(::dlsym(lib, "sqlite3_finalize"))) != nullptr;
    ok = ok && (sqlite_api.free = reinterpret_cast<decltype(sqlite_api.free)>(::dlsym(lib, "sqlite3_free"))) != nullptr;
    ok = ok && (sqlite_api.mprintf = reinterpret_cast<decltype(sqlite_api.mprintf)>(::dlsym(lib, "sqlite3_mprintf"))) != nullptr;
    ok = ok && (sqlite_api.open_v2 = reinterpret_cast<decltype(sqlite_api.open_v2)>(::dlsym(lib, "sqlite3_open_v2"))) != nullptr;
    ok = ok && (sqlite_api.prepare_v2 = reinterpret_cast<decltype(sqlite_api.prepare_v2)>(::dlsym(lib, "sqlite3_prepare_v2"))) != nullptr;
    ok = ok && (sqlite_api.reset = reinterpret_cast<decltype(sqlite_api.reset)>(::dlsym(lib, "sqlite3_reset"))) != nullptr;
    ok = ok && (sqlite_api.step = reinterpret_cast<decltype(sqlite_api.step)>(::dlsym(lib, "sqlite3_step"))) != nullptr;
    if (!ok) {
      const char* error = ::dlerror();
      failure = std::string("SQLite cannot be loaded: ") + (error != nullptr ? error : "a function is missing");
    }
    loaded = ok ? 1 : -1;
  }
  if (loaded < 0) why = failure;
  return loaded > 0;
}

// Between two tries of the change of journal on a database another run holds.
constexpr int kJournalRetryMs = 10;

// "VELD": the database is this program's.
constexpr int kApplicationId = 0x56454C44;

constexpr const char* kSchema =
    "CREATE TABLE logs("
    "  id INTEGER PRIMARY KEY,"
    "  path BLOB NOT NULL UNIQUE,"
    "  place_number INTEGER,"
    "  place_date BLOB);"
    "CREATE TABLE read_marks("
    "  log INTEGER NOT NULL REFERENCES logs(id) ON DELETE CASCADE,"
    "  number INTEGER NOT NULL,"
    "  date BLOB NOT NULL,"
    "  PRIMARY KEY(log, number, date)) WITHOUT ROWID;";

std::string db_reason(sqlite3* db, const char* doing) {
  return std::string(doing) + ": " + (db != nullptr ? sqlite_api.errmsg(db) : "out of memory");
}

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite_api.prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite_api.finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }
  bool bind_blob(int n, const void* bytes, size_t size) {
    return sqlite_api.bind_blob(stmt_, n, bytes, static_cast<int>(size), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool bind_int(int n, int value) { return sqlite_api.bind_int(stmt_, n, value) == SQLITE_OK; }
  bool bind_path(int n, const std::string& path) { return bind_blob(n, path.data(), path.size()); }
  bool bind_date(int n, const MessageKey& key) { return bind_blob(n, key.date, std::strlen(key.date)); }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return sqlite_api.step(stmt_); }
  bool run() {
    const int rc = step();
    sqlite_api.reset(stmt_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  void reset() {
    sqlite_api.reset(stmt_);
    sqlite_api.clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

bool exec(sqlite3* db, const char* sql) { return sqlite_api.exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool pragma_int(sqlite3* db, const char* sql, int& out) {
  Statement s(db, sql);
  if (!s.ok() || s.step() != SQLITE_ROW) return false;
  out = sqlite_api.column_int(s.get(), 0);
  return true;
}

void key_from_columns(sqlite3_stmt* stmt, int number_col, int date_col, MessageKey& key) {
  key.number = static_cast<int16_t>(sqlite_api.column_int(stmt, number_col));
  const void* date = sqlite_api.column_blob(stmt, date_col);
  int n = sqlite_api.column_bytes(stmt, date_col);
  if (n > 8) n = 8;
  if (date != nullptr && n > 0) std::memcpy(key.date, date, static_cast<size_t>(n));
  key.date[n > 0 ? n : 0] = 0;
}

// Every missing folder of the path to the file's folder, each made 0700.
bool make_folders(const char* db_path, std::string& why) {
  std::string dir(db_path);
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  dir.resize(slash);
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = part + ": " + system_reason(errno);
      return false;
    }
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = dir + ": not a directory";
    return false;
  }
  return true;
}

// Looks at the file before SQLite does: never through a symbolic link, a
// regular file, writable by this run (made, mode 0600, when create).
StoreOpen check_file(const char* db_path, bool create, std::string& why) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = open(db_path, flags, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && !create) return StoreOpen::absent;
    why = std::string(db_path) + ": " + (error == ELOOP ? "a symbolic link, not followed" : system_reason(error));
    return StoreOpen::failed;
  }
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) {
    why = std::string(db_path) + ": not a regular file";
    return StoreOpen::failed;
  }
  return StoreOpen::opened;
}

// The schema: made in a fresh file, accepted when it is this program's of
// this version, any other left alone.
bool settle_schema(sqlite3* db, bool create, std::string& why) {
  // The three read as one moment: another run may be making the tables.
  int app = 0, version = 0, objects = 0;
  const bool read = exec(db, "BEGIN") && pragma_int(db, "PRAGMA application_id", app) &&
                    pragma_int(db, "PRAGMA user_version", version) &&
                    pragma_int(db, "SELECT count(*) FROM sqlite_master", objects);
  if (!read) why = db_reason(db, "reading the schema");
  exec(db, read ? "COMMIT" : "ROLLBACK");
  if (!read) return false;
  if (app == kApplicationId && version == kStateSchemaVersion) return true;
  if (app != 0 || version != 0 || objects != 0 || !create) {
    why = "the database has a schema this version does not know (application " + std::to_string(app) +
          ", version " + std::to_string(version) + "); it is left alone";
    return false;
  }
  // Two runs may both find the file empty: the second finds the tables made.
  if (!exec(db, "BEGIN IMMEDIATE")) {
    why = db_reason(db, "making the schema");
    return false;
  }
  if (!pragma_int(db, "SELECT count(*) FROM sqlite_master", objects)) objects = -1;
  if (objects == 0) {
    const std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kStateSchemaVersion) + ";";
    if (!exec(db, kSchema) || !exec(db, pragmas.c_str())) {
      why = db_reason(db, "making the schema");
      exec(db, "ROLLBACK");
      return false;
    }
  }
  if (!exec(db, "COMMIT")) {
    why = db_reason(db, "making the schema");
    exec(db, "ROLLBACK");
    return false;
  }
  return objects == 0 || settle_schema(db, false, why);
}

// The log's row id, made when missing and make is true; 0 when there is none.
bool log_id(sqlite3* db, const std::string& log_path, bool make, sqlite3_int64& id) {
  id = 0;
  if (make) {
    Statement insert(db, "INSERT INTO logs(path) VALUES(?1) ON CONFLICT(path) DO NOTHING");
    if (!insert.ok() || !insert.bind_path(1, log_path) || !insert.run()) return false;
  }
  Statement select(db, "SELECT id FROM logs WHERE path = ?1");
  if (!select.ok() || !select.bind_path(1, log_path)) return false;
  const int rc = select.step();
  if (rc == SQLITE_ROW) id = sqlite_api.column_int64(select.get(), 0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool in_transaction(sqlite3* db, std::string& why, const char* doing, bool (*body)(sqlite3*, void*),
                    void* context) {
  if (!exec(db, "BEGIN IMMEDIATE")) {
    why = db_reason(db, doing);
    return false;
  }
  if (!body(db, context) || !exec(db, "COMMIT")) {
    why = db_reason(db, doing);
    exec(db, "ROLLBACK");
    return false;
  }
  return true;
}

}  // namespace

bool state_db_path(std::string& out) {
  const char* xdg = env_value("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    out = std::string(xdg) + "/veldis/state.db";
    return true;
  }
  const char* home = env_value("HOME");
  if (home == nullptr || home[0] == 0) return false;
  out = std::string(home) + "/.local/state/veldis/state.db";
  return true;
}

StoreOpen open_state_store(const char* db_path, bool create, int busy_ms, StateStore*& out, std::string& why) {
  out = nullptr;
  if (create && !make_folders(db_path, why)) return StoreOpen::failed;
  const StoreOpen checked = check_file(db_path, create, why);
  if (checked != StoreOpen::opened) return checked;
  if (!load_sqlite(why)) return StoreOpen::failed;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  if (sqlite_api.open_v2(db_path, &db, flags, nullptr) != SQLITE_OK) {
    why = db_reason(db, db_path);
    sqlite_api.close(db);
    return StoreOpen::failed;
  }
  sqlite_api.busy_timeout(db, busy_ms);
  // SQLite falls back to reading alone where it cannot write.
  if (sqlite_api.db_readonly(db, "main") == 1) {
    why = std::string(db_path) + ": cannot be written";
    sqlite_api.close(db);
    return StoreOpen::failed;
  }
  if (!settle_schema(db, create, why)) {
    sqlite_api.close(db);
    return StoreOpen::failed;
  }
  // WAL: a reader never waits for a writer, and writers take turns briefly.
  // A commit is safe from a crash of the program without a sync each time.
  // A change of the journal does not wait through the busy timeout: while
  // another run makes the same new database it finds it locked, and is tried
  // again within the timeout.
  char* mode = nullptr;
  for (int waited_ms = 0;; waited_ms += kJournalRetryMs) {
    int mode_rc = SQLITE_OK;
    {
      Statement s(db, "PRAGMA journal_mode = WAL");
      mode_rc = s.ok() ? s.step() : sqlite_api.errcode(db);
      if (mode_rc == SQLITE_ROW) mode = sqlite_api.mprintf("%s", sqlite_api.column_text(s.get(), 0));
    }
    if ((mode_rc != SQLITE_BUSY && mode_rc != SQLITE_LOCKED) || waited_ms >= busy_ms) break;
    ::usleep(kJournalRetryMs * 1000);
  }
  const bool wal = mode != nullptr && std::strcmp(mode, "wal") == 0;
  sqlite_api.free(mode);
  if (!wal || !exec(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON")) {
    why = db_reason(db, "setting the journal");
    sqlite_api.close(db);
    return StoreOpen::failed;
  }
  out = new StateStore{db};
  return StoreOpen::opened;
}

void close_state_store(StateStore* store) {
  if (store == nullptr) return;
  sqlite_api.close(store->db);
  delete store;
}

bool store_read_log(StateStore& store, const std::string& log_path, LogMemory& out, std::string& why) {
  out = LogMemory{};
  sqlite3* db = store.db;
  // One read transaction: the place and the marks as one moment left them.
  if (!exec(db, "BEGIN")) {
    why = db_reason(db, "reading the memory");
    return false;
  }
  bool ok = false;
  {
    Statement place(db, "SELECT place_number, place_date FROM logs WHERE path = ?1");
    Statement marks(db,
                    "SELECT r.number, r.date FROM read_marks r JOIN logs l ON r.log = l.id WHERE l.path = ?1");
    if (place.ok() && marks.ok() && place.bind_path(1, log_path) && marks.bind_path(1, log_path)) {
      int rc = place.step();
      if (rc == SQLITE_ROW && sqlite_api.column_type(place.get(), 0) != SQLITE_NULL) {
        out.has_place = true;
        key_from_columns(place.get(), 0, 1, out.place);
      }
      ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
      while (ok && (rc = marks.step()) == SQLITE_ROW) {
        MessageKey key;
        key_from_columns(marks.get(), 0, 1, key);
        out.read.push_back(key);
      }
      ok = ok && rc == SQLITE_DONE;
    }
  }
  if (!ok) why = db_reason(db, "reading the memory");
  exec(db, ok ? "COMMIT" : "ROLLBACK");
  return ok;
}

bool store_write(StateStore& store, const std::string& log_path, const StoreChange& change, std::string& why) {
  if (change.read.empty() && change.unread.empty() && !change.set_place) return true;
  struct Context {
    const std::string& path;
    const StoreChange& change;
  } context{log_path, change};
  auto body = [](sqlite3* db, void* c) {
    const auto& [path, ch] = *static_cast<Context*>(c);
    sqlite3_int64 id = 0;
    if (!log_id(db, path, true, id) || id == 0) return false;
    Statement add(db, "INSERT INTO read_marks(log, number, date) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING");
    Statement drop(db, "DELETE FROM read_marks WHERE log = ?1 AND number = ?2 AND date = ?3");
    if (!add.ok() || !drop.ok()) return false;
    for (const MessageKey& key : ch.read) {
      if (sqlite_api.bind_int64(add.get(), 1, id) != SQLITE_OK) return false;
      if (!add.bind_int(2, key.number) || !add.bind_date(3, key) || !add.run()) return false;
    }
    for (const MessageKey& key : ch.unread) {
      if (sqlite_api.bind_int64(drop.get(), 1, id) != SQLITE_OK) return false;
      if (!drop.bind_int(2, key.number) || !drop.bind_date(3, key) || !drop.run()) return false;
    }
    if (ch.set_place) {
      Statement place(db, "UPDATE logs SET place_number = ?2, place_date = ?3 WHERE id = ?1");
      if (!place.ok() || sqlite_api.bind_int64(place.get(), 1, id) != SQLITE_OK || !place.bind_int(2, ch.place.number) ||
          !place.bind_date(3, ch.place) || !place.run()) {
        return false;
      }
    }
    return true;
  };
  return in_transaction(store.db, why, "writing the memory", body, &context);
}

long store_forget(StateStore& store, const std::string& log_path, bool& kept, std::string& why) {
  kept = false;
  struct Context {
    const std::string& path;
    bool& kept;
    long marks = 0;
  } context{log_path, kept};
  auto body = [](sqlite3* db, void* c) {
    auto& ctx = *static_cast<Context*>(c);
    sqlite3_int64 id = 0;
    if (!log_id(db, ctx.path, false, id)) return false;
    if (id == 0) return true;
    ctx.kept = true;
    Statement marks(db, "DELETE FROM read_marks WHERE log = ?1");
    Statement log(db, "DELETE FROM logs WHERE id = ?1");
    if (!marks.ok() || !log.ok() || sqlite_api.bind_int64(marks.get(), 1, id) != SQLITE_OK ||
        sqlite_api.bind_int64(log.get(), 1, id) != SQLITE_OK || marks.step() != SQLITE_DONE) {
      return false;
    }
    ctx.marks = sqlite_api.changes(db);
    return log.step() == SQLITE_DONE;
  };
  if (!in_transaction(store.db, why, "forgetting", body, &context)) return -1;
  return context.marks;
}

bool full_file_path(const char* path, std::string& out) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) != nullptr) {
    out = resolved;
    return true;
  }
  if (path[0] == '/') {
    out = path;
    return true;
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  out = std::string(cwd) + "/" + path;
  return true;
}

}  // namespace platform
