// A scenario for the reader: a fixture log written, opened and indexed on an
// in-memory console (by default 80 x 25, lines_per_page 22), and a check of
// the text screen against rows the test writes out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scenario.h"

namespace testing_support {

// Body lines "<prefix> 1" … "<prefix> n".
std::vector<std::string> numbered(const std::string& prefix, int n);

// A message whose loaded text is exactly `lines` lines long (header line,
// title line and lines − 2 body lines "<number>: 1" …), lines ≥ 2.
Message message_of(int number, int lines);

// A message of exactly `lines` lines: its header line, the given header block,
// the title line "標題: 題名<number>" and body lines named after their own
// line of the message, "line <k>" on line k, so that a test can write out what
// any screenful shows. lines ≥ 2 + header.size().
Message counted_message(int number, int lines, const std::vector<std::string>& header = {});

class ReaderScenario {
 public:
  explicit ReaderScenario(const std::vector<Message>& messages, int text_rows = 24);
  // The same from raw log bytes.
  explicit ReaderScenario(const std::string& log_bytes, int text_rows = 24);

  LogView& view() { return s_.view(); }
  platform::MemoryConsole& console() { return s_.console(); }
  Scenario& scenario() { return s_; }
  int entries() const { return entries_; }
  int per_page() const { return s_.view().lines_per_page; }

  // Line buffer k as UTF-8, for checks of the buffers themselves; what the
  // screen shows is checked with screen_is.
  std::string line(int k) { return utf8(view().lines[k]); }
  std::string row(int r) const { return s_.row(r); }
  std::string dump() const { return s_.dump(); }

  void keys(std::initializer_list<uint16_t> words);
  void shifted(uint16_t word) { console().push_key(word, true); }

  // Puts the list cursor on current-list index i.
  void cursor_to(int i);
  // The history as full-list indices, oldest first.
  std::vector<int> history();

  // The text screen is exactly `rows`: rows[0] on row 1, rows[1] on row 2 …
  // (UTF-8, trailing blanks dropped), and every text row after them blank.
  ::testing::AssertionResult screen_is(const std::vector<std::string>& rows);

 private:
  Scenario s_;
  TempDir dir_;
  int entries_ = 0;
};

}  // namespace testing_support
