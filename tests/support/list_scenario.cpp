#include "support/list_scenario.h"

#include <stdexcept>

#include "app/view_cycle.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "list/page_builder.h"

namespace testing_support {

std::vector<Message> numbered_messages(int n, int first) {
  std::vector<Message> out;
  for (int i = 0; i < n; ++i) {
    Message m;
    m.number = first + i;
    m.title = "題名" + std::to_string(first + i);
    m.body = {"本文 " + std::to_string(first + i)};
    out.push_back(m);
  }
  return out;
}

std::string raw_log(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // CR can be inserted after the conversion because no Shift_JIS trail byte equals LF.
  return crlf(sjis(text));
}

ListScenario::ListScenario(const std::vector<Message>& messages, int text_rows)
    : ListScenario(log_bytes(messages), text_rows) {}

ListScenario::ListScenario(const std::string& bytes, int text_rows) : s_(text_rows) {
  log_path_ = dir_.write("list.log", bytes);
  old_dir_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
}

ListScenario::~ListScenario() {
  std::error_code ec;
  // Leaves the scratch directory before dir_ deletes it; the error_code form keeps a failure from
  // throwing out of the destructor.
  std::filesystem::current_path(old_dir_, ec);
}

int ListScenario::scan() {
  int n = s_.open_and_scan(log_path_);
  if (n <= 0) throw std::runtime_error("fixture log without messages");
  return n;
}

int ListScenario::build(int page) {
  scan();
  // Set after scan(), which puts cur_page back to 0.
  view().cur_page = static_cast<int16_t>(page);
  return build_page(view());
}

int ListScenario::browse(std::initializer_list<uint16_t> keys) { return browse_with_spec(log_path_, false, keys); }

int ListScenario::browse_with_spec(const std::string& spec, bool reopen, std::initializer_list<uint16_t> keys) {
  std::snprintf(view().file_spec, sizeof view().file_spec, "%s", spec.c_str());
  std::snprintf(view().log_path, sizeof view().log_path, "%s", log_path_.c_str());
  view().reopen = reopen ? 1 : 0;
  // The opening empties the keyboard buffer once the index is built; the
  // first key is scripted to arrive after that (it is never seen by the scan's
  // polls), the rest queue behind it.
  bool first = true;
  // flush_keys stops at the first key whose poll count is not 0, so the huge count on the first
  // key shields those behind it; read_key takes that key without waiting the count out.
  for (uint16_t k : keys) {
    if (is_resize_to(k)) {
      console().push_resize(80, k & 0xFF, first ? 1 << 30 : 0);
    } else {
      console().push_key(k, false, first ? 1 << 30 : 0);
    }
    first = false;
  }
  return platform::run_until_keys_run_out([this] { return browse_log(view()); });
}

bool ListScenario::mark_on_row(int r) {
  auto& c = s_.console();
  return c.cell(24, r).byte == static_cast<uint8_t>(view().settings.shape[0]) &&
         c.cell(25, r).byte == static_cast<uint8_t>(view().settings.shape[1]);
}

int ListScenario::mark_rows() {
  int n = 0;
  // Entry rows start at 3: with 24 text rows, rows 3 to 24 are the 22 of lines_per_page.
  for (int r = 3; r <= s_.console().rows(); ++r) n += mark_on_row(r) ? 1 : 0;
  return n;
}

}  // namespace testing_support
