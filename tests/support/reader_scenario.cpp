#include "support/reader_scenario.h"

#include <stdexcept>

namespace testing_support {

std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(prefix + " " + std::to_string(i));
  return out;
}

Message message_of(int number, int lines) {
  Message m;
  m.number = number;
  m.title = "題名" + std::to_string(number);
  // The header and title lines take two: 5 lines leave 3 for the body, and 2 leave none.
  m.body = numbered(std::to_string(number) + ":", lines - 2);
  return m;
}

Message counted_message(int number, int lines, const std::vector<std::string>& header) {
  Message m;
  m.number = number;
  m.title = "題名" + std::to_string(number);
  m.header = header;
  for (int k = 2 + static_cast<int>(header.size()); k < lines; ++k) m.body.push_back("line " + std::to_string(k));
  return m;
}

ReaderScenario::ReaderScenario(const std::vector<Message>& messages, int text_rows)
    : ReaderScenario(log_bytes(messages), text_rows) {}

ReaderScenario::ReaderScenario(const std::string& bytes, int text_rows) : s_(text_rows) {
  entries_ = s_.open_and_scan(dir_.write("test.log", bytes));
  if (entries_ <= 0) throw std::runtime_error("fixture log without messages");
  view().log_stamp = text_stamp(view().log);  // as open_log notes it
}

void ReaderScenario::keys(std::initializer_list<uint16_t> words) {
  // Queued with no poll delay, so a flush_keys before they are read drops the keys but keeps the
  // resizes.
  for (uint16_t w : words) {
    if (is_resize_to(w)) {
      console().push_resize(80, w & 0xFF);
    } else {
      console().push_key(w);
    }
  }
}

void ReaderScenario::cursor_to(int i) {
  set_cursor_index(view(), i);
}

std::vector<int> ReaderScenario::history() {
  std::vector<int> out;
  for (int p = 1; p <= view().history_depth; ++p) out.push_back(view().history[p]);
  return out;
}

::testing::AssertionResult ReaderScenario::screen_is(const std::vector<std::string>& rows) {
  const int text_rows = s_.console().rows();
  if (static_cast<int>(rows.size()) > text_rows) {
    return ::testing::AssertionFailure() << rows.size() << " rows expected on a screen of " << text_rows;
  }
  // Goes over every text row, so leftovers below the expected rows fail too.
  for (int r = 1; r <= text_rows; ++r) {
    const std::string want = r <= static_cast<int>(rows.size()) ? rows[r - 1] : std::string();
    if (row(r) != want) {
      return ::testing::AssertionFailure() << "row " << r << " is [" << row(r) << "], expected [" << want << "]\n"
                                           << dump();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
