// The reading memory's database: one SQLite file that keeps, for each log
// (known by its full path, kept as bytes whatever the locale), the messages
// read and the place the log was left. Every change is one short
// transaction, so two runs on the same file both keep what they wrote, and a
// crash loses at most the change under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A message as the memory knows it: its number and the date of its header
// as the list shows it (8 bytes as written). Offsets are not kept, so a log
// that grew or was edited keeps its marks.
struct MessageKey {
  int16_t number = 0;
  char date[9] = {};
};

bool operator==(const MessageKey& a, const MessageKey& b);
bool operator<(const MessageKey& a, const MessageKey& b);

// What is kept for one log.
struct LogMemory {
  std::vector<MessageKey> read;  // in no particular order
  bool has_place = false;
  MessageKey place;  // where the log was left
};

struct StateStore;  // an open database

// The version of the layout this program writes; a database of another
// version (or of another program) is left alone.
constexpr int kStateSchemaVersion = 1;

// $XDG_STATE_HOME/veldis/state.db (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/veldis/state.db. False when neither can be told.
bool state_db_path(std::string& out);

enum class StoreOpen : uint8_t {
  opened,
  absent,  // no database there (only without create)
  failed,  // `why` says what
};

// Opens the database at db_path. With create, its folders are made (mode
// 0700) and the file (mode 0600) with its tables when missing. A symbolic
// link at db_path is refused before SQLite opens anything, and SQLite is told
// not to follow one either. The file must be a regular one, writable, of this
// program's schema version. busy_ms is how long a change waits for another
// run's lock.
StoreOpen open_state_store(const char* db_path, bool create, int busy_ms, StateStore*& out, std::string& why);
void close_state_store(StateStore* store);

// What is kept for the log at log_path (bytes as the file system has them).
bool store_read_log(StateStore& store, const std::string& log_path, LogMemory& out, std::string& why);

// One transaction: the keys marked read (or unread again, read false), and
// with place the log's place set. An empty change writes nothing.
struct StoreChange {
  std::vector<MessageKey> read;
  std::vector<MessageKey> unread;
  bool set_place = false;
  MessageKey place;
};
bool store_write(StateStore& store, const std::string& log_path, const StoreChange& change, std::string& why);

// Drops everything kept for the log: how many read marks went with it, or -1
// on a failure. `kept` says whether anything was kept at all.
long store_forget(StateStore& store, const std::string& log_path, bool& kept, std::string& why);

// The full path of a file: its real path when it can be resolved, else the
// path made absolute from the current directory. False when neither works.
bool full_file_path(const char* path, std::string& out);

}  // namespace platform
