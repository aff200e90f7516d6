// A scenario for the message list: a fixture log in a scratch directory (made
// the current one, where the index cache is looked for), on an 80 x 25
// in-memory console by default (lines_per_page 22), with helpers to build
// pages and to run a whole view cycle on scripted keys.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "support/scenario.h"

namespace testing_support {

// n messages numbered first … first + n − 1 by PCS00001 (山田太郎), titles
// "題名<number>".
std::vector<Message> numbered_messages(int n, int first = 1);

// Lines of UTF-8 text as a Shift_JIS CR LF log.
std::string raw_log(const std::vector<std::string>& lines);

class ListScenario {
 public:
  explicit ListScenario(const std::vector<Message>& messages, int text_rows = 24);
  explicit ListScenario(const std::string& log_bytes, int text_rows = 24);
  ~ListScenario();
  ListScenario(const ListScenario&) = delete;
  ListScenario& operator=(const ListScenario&) = delete;

  LogView& view() { return s_.view(); }
  platform::MemoryConsole& console() { return s_.console(); }
  const std::string& log_path() const { return log_path_; }
  const TempDir& dir() const { return dir_; }

  // Opens and indexes the log as open_log would (without the screen).
  int scan();
  // Scans, sets the page and builds it; the result of build_page.
  int build(int page);

  // One view cycle with browse_log on the given keys, file_spec naming the
  // log. Returns the cycle's result, or kStillBrowsing when the keys ran out
  // before the cycle ended.
  static constexpr int kStillBrowsing = platform::kKeysRanOut;
  static constexpr int kQuit = static_cast<int>(CycleEnd::quit);
  static constexpr int kNextCycle = static_cast<int>(CycleEnd::next_cycle);
  int browse(std::initializer_list<uint16_t> keys);
  // The same with file_spec as given; with reopen the log is opened again
  // from log_path, without the selector.
  int browse_with_spec(const std::string& spec, bool reopen, std::initializer_list<uint16_t> keys);

  std::string row(int r) const { return s_.row(r); }
  std::string row_bytes(int r) { return s_.console().row_bytes(r, false); }
  std::string dump() const { return s_.dump(); }
  // True when the cursor mark stands at column 24 of row r (and only there
  // among the entry rows).
  bool mark_on_row(int r);
  int mark_rows();

 private:
  Scenario s_;
  TempDir dir_;
  std::string log_path_;
  std::filesystem::path old_dir_;
};

}  // namespace testing_support
