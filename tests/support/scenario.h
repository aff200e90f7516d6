// Shared ground for the unit and scenario tests: Shift_JIS literals, scratch
// directories, and a LogView on the in-memory console.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "log/scan_log.h"
#include "support/memory_console.h"

namespace testing_support {

// A UTF-8 literal as Shift_JIS (CP932) bytes, and back.
std::string sjis(const std::string& utf8);
std::string utf8(const std::string& sjis_text);
// Every "\n" of text as "\r\n".
std::string crlf(const std::string& text);

// A key word as the keyboard gives it.
inline uint16_t key(uint8_t scan_code, uint8_t character = 0) {
  return key_word(scan_code, character);
}
inline uint16_t esc_key() { return keys::esc; }
// In a script of keys: the terminal changed to 80 columns and this many rows
// (the label row counted). Scenarios push it with push_resize.
inline uint16_t resize_to(int rows) { return static_cast<uint16_t>(0xFD00 | (rows & 0xFF)); }
inline bool is_resize_to(uint16_t word) { return (word >> 8) == 0xFD; }

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes as they are; returns the file's path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// Seconds since the epoch of a local date and time.
long local_time(int year, int month, int day, int hour, int minute, int second);
// Sets a file's modification (and access) time; false when it cannot be set.
bool set_mtime(const std::string& path, long when);

// A LogView with its buffers on an in-memory console of the given text rows
// (its lines_per_page = rows - 2, its settings the defaults), and the label
// tables as init_program leaves them.
class Scenario {
 public:
  explicit Scenario(int text_rows = 23);
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  LogView& view() { return *view_; }
  const LogView& view() const { return *view_; }
  platform::MemoryConsole& console() { return console_; }
  // Opens a log file into view.log (not indexed). False when it cannot be opened.
  bool open(const std::string& path);
  // Opens a log and indexes it with the scan, as open_log would.
  int open_and_scan(const std::string& path);
  // Row r of the screen as UTF-8, trailing blanks dropped.
  std::string row(int r) const;
  // The whole screen as UTF-8, one line per row, for failure messages.
  std::string dump() const;

 private:
  platform::MemoryConsole console_;
  std::unique_ptr<LogView> view_;
};

// The scan as a view cycle runs it: on the progress screen, with its count
// shown and the keyboard looked at (ESC stops it).
int scan_on_progress_screen(LogView& view, int (*scan)(LogView&, const ScanWatch&) = scan_log);

// A log built from messages, for fixtures.
struct Message {
  int number;
  std::string id = "PCS00001";
  std::string name = "山田太郎";
  std::string date = "91/05/12 23:45";
  std::string title = "題名";
  std::vector<std::string> header;  // lines between the header line and the title line
  std::vector<std::string> body;
  bool deleted = false;
};
// UTF-8 text of a log, one header line "=== <%04d> date, id (name)" per message.
std::string log_text(const std::vector<Message>& messages);
// The same as Shift_JIS with CR LF line ends.
std::string log_bytes(const std::vector<Message>& messages);

}  // namespace testing_support
