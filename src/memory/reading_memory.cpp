#include "memory/reading_memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/byte_text.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "platform/state_store.h"
#include "platform/text_stream.h"

namespace memory {

namespace {

using platform::MessageKey;

// How long a change waits for another run that holds the database.
constexpr int kBusyMs = 2000;
constexpr int kPieceBytes = 80;
constexpr size_t kDateBytes = 8;

struct Memory {
  bool tried = false;  // the database was looked for in this run
  platform::StateStore* store = nullptr;
  bool told = false;  // the one notice was given
  std::string log;    // the log's full path
  std::vector<MessageKey> read;  // sorted
  bool read_since_open = false;
  int32_t noted_offset = -1;  // the message noted last by the reader
};

Memory& state() {
  static Memory m;
  return m;
}

bool wanted(const LogView& view) { return view.settings.resume == 1 || view.settings.marks == 1; }

// Off for the rest of the run, said once. The marks of this run are still
// shown; they are only not kept.
void give_up(const std::string& why) {
  Memory& m = state();
  platform::close_state_store(m.store);
  m.store = nullptr;
  if (m.told) return;
  m.told = true;
  const std::string line = "veldis: the reading memory is off for this run: " + why;
  std::string sjis(line.size() * 2 + 1, '\0');
  sjis.resize(file_name_to_sjis(line.c_str(), sjis.data(), sjis.size()));
  report_error((sjis + "\n").c_str());
}

bool open_store() {
  Memory& m = state();
  if (m.tried) return m.store != nullptr;
  m.tried = true;
  std::string path;
  if (!platform::state_db_path(path)) {
    give_up("neither XDG_STATE_HOME nor HOME is set");
    return false;
  }
  std::string why;
  if (platform::open_state_store(path.c_str(), true, kBusyMs, m.store, why) != platform::StoreOpen::opened) {
    give_up(why);
    return false;
  }
  return true;
}

void write(const platform::StoreChange& change) {
  Memory& m = state();
  if (m.store == nullptr || m.log.empty()) return;
  std::string why;
  if (!platform::store_write(*m.store, m.log, change, why)) give_up(why);
}

// The field of `limit` bytes from `start`, never past the line's end nor
// past a line feed.
void take(char* out, const char* line, size_t start, size_t limit) {
  const size_t len = std::strlen(line);
  size_t n = 0;
  if (start <= len) n = std::min(len - start, limit);
  std::memcpy(out, line + (start <= len ? start : len), n);
  out[n] = 0;
  if (char* feed = std::strchr(out, '\n')) *feed = 0;
}

// The message at offset as the list knows it: its number, and the date the
// page builder takes (the 8 bytes 11 before the header's first ':', else
// from the 2nd byte of the next line).
MessageKey key_at(LogView& view, int32_t offset, int16_t number) {
  MessageKey key;
  key.number = number;
  char line[kPieceBytes + 1];
  text_seek(view.log, offset);
  if (text_read(view.log, line, kPieceBytes) <= 0) return key;
  const char* colon = find_dbcs_char(line, ':');
  if (colon != nullptr && colon - line >= 11) take(key.date, line, static_cast<size_t>(colon - line) - 11, kDateBytes);
  if (parse_number16(key.date) == 0) {
    key.date[0] = 0;
    if (text_read(view.log, line, kPieceBytes) > 0) take(key.date, line, 1, kDateBytes);
  }
  return key;
}

MessageKey key_of_slot(const LogView& view, int slot) {
  MessageKey key;
  key.number = view.page_numbers[slot];
  std::snprintf(key.date, sizeof key.date, "%s", view.page_dates[slot]);
  return key;
}

bool add_read(const MessageKey& key) {
  std::vector<MessageKey>& read = state().read;
  auto at = std::lower_bound(read.begin(), read.end(), key);
  if (at != read.end() && *at == key) return false;
  read.insert(at, key);
  return true;
}

}  // namespace

void start_log(LogView& view) {
  Memory& m = state();
  m.log.clear();
  m.read.clear();
  m.read_since_open = false;
  m.noted_offset = -1;
  if (!wanted(view) || !open_store()) return;
  if (!platform::full_file_path(view.log_path, m.log)) {
    m.log.clear();
    give_up("the log's full path cannot be told");
    return;
  }
  platform::LogMemory kept;
  std::string why;
  if (!platform::store_read_log(*m.store, m.log, kept, why)) {
    give_up(why);
    return;
  }
  if (view.settings.marks == 1) {
    m.read = std::move(kept.read);
    std::sort(m.read.begin(), m.read.end());
  }
  if (view.settings.resume != 1 || !kept.has_place) return;
  // A message gone since (edited away, the log replaced) leaves the start as
  // it was.
  for (int k = 0; k <= view.all_last_index && k < kMaxEntries; ++k) {
    if (view.all_numbers[k] != kept.place.number) continue;
    if (key_at(view, view.all_offsets[k], view.all_numbers[k]) == kept.place) {
      set_cursor_index(view, k);
      return;
    }
  }
}

void note_shown(LogView& view) {
  Memory& m = state();
  if (!wanted(view) || view.history_depth < 1) return;
  const int t = view.history[view.history_depth];
  if (t < 0 || t > view.all_last_index) return;
  if (view.all_offsets[t] == m.noted_offset) return;
  m.noted_offset = view.all_offsets[t];
  m.read_since_open = true;
  const MessageKey key = key_at(view, view.all_offsets[t], view.all_numbers[t]);
  platform::StoreChange change;
  if (view.settings.marks == 1 && add_read(key)) change.read.push_back(key);
  if (view.settings.resume == 1) {
    change.set_place = true;
    change.place = key;
  }
  if (m.store == nullptr) return;
  // The message on the terminal first: the database is not on the key's way.
  show_screen();
  write(change);
}

bool is_unread(const LogView& view, int slot) {
  if (view.settings.marks != 1) return false;
  const std::vector<MessageKey>& read = state().read;
  return !std::binary_search(read.begin(), read.end(), key_of_slot(view, slot));
}

bool catch_up(LogView& view) {
  if (view.settings.marks != 1) return false;
  platform::StoreChange change;
  for (int k = 0; k <= view.last_index && k < kMaxEntries; ++k) {
    const MessageKey key = key_at(view, view.offsets[k], view.numbers[k]);
    if (add_read(key)) change.read.push_back(key);
  }
  write(change);
  return true;
}

bool mark_unread(LogView& view) {
  if (view.settings.marks != 1 || view.page_count < 1) return false;
  Memory& m = state();
  const MessageKey key = key_of_slot(view, view.cur_row);
  auto at = std::lower_bound(m.read.begin(), m.read.end(), key);
  if (at != m.read.end() && *at == key) m.read.erase(at);
  // Read again, it counts again.
  m.noted_offset = -1;
  platform::StoreChange change;
  change.unread.push_back(key);
  write(change);
  return true;
}

void leave_log(LogView& view) {
  Memory& m = state();
  if (view.settings.resume != 1 || m.read_since_open || view.page_count < 1) return;
  if (view.cur_row < 0 || view.cur_row >= view.page_count) return;
  platform::StoreChange change;
  change.set_place = true;
  change.place = key_of_slot(view, view.cur_row);
  write(change);
}

void end_memory() {
  Memory& m = state();
  platform::close_state_store(m.store);
  m = Memory{};
}

ForgetResult forget_log(const char* file) {
  ForgetResult out;
  if (!platform::full_file_path(file, out.path)) {
    out.why = "its full path cannot be told";
    return out;
  }
  std::string db;
  if (!platform::state_db_path(db)) {
    out.result = Forget::nothing_kept;
    return out;
  }
  platform::StateStore* store = nullptr;
  switch (platform::open_state_store(db.c_str(), false, kBusyMs, store, out.why)) {
    case platform::StoreOpen::absent:
      out.result = Forget::nothing_kept;
      return out;
    case platform::StoreOpen::failed:
      return out;
    case platform::StoreOpen::opened:
      break;
  }
  bool kept = false;
  out.marks = platform::store_forget(*store, out.path, kept, out.why);
  platform::close_state_store(store);
  if (out.marks >= 0) out.result = kept ? Forget::forgotten : Forget::nothing_kept;
  return out;
}

}  // namespace memory
