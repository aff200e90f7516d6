#include "results/results_screen.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "archive/archive_search.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"
#include "platform/system_services.h"
#include "search/matcher.h"
#include "search/search_screen.h"

namespace results {

namespace {

// Columns: the log 1-12, the number 14-19, the author 22-35, the cursor mark
// 36-37, the title from 38.
constexpr char kHeads[] = "Log          Number  Author          Title";
constexpr char kRule[] =
    "------------ ------  --------------  -------------------------------------------";
constexpr int kFirstRow = 3;
constexpr int kLogColumns = 12;
constexpr int kMarkColumn = 36;
constexpr int kCounterColumn = 46;
constexpr char kOneUnreadable[] = "1 log could not be read.";
constexpr char kUnreadableFormat[] = "%d logs could not be read.";

// ---- the search ----

struct SearchRun {
  ArchiveResults& results;
  const std::vector<std::string>& logs;
  std::vector<uint8_t> log_has_rows;
  std::vector<uint8_t> log_unread;
  bool stopped = false;
};

// The log's name as a row shows it: Shift_JIS, without its folder.
std::string shown_log_name(const std::string& log) {
  const size_t slash = log.rfind(platform::kDirSeparator);
  const std::string name = slash == std::string::npos ? log : log.substr(slash + 1);
  char text[512];
  file_name_to_sjis(name.c_str(), text, sizeof text);
  return text;
}

// text cut to at most columns, never inside a double-byte character.
std::string cut_to(const std::string& text, int columns) {
  size_t keep = 0;
  while (keep < text.size()) {
    const size_t width = is_lead_byte(static_cast<uint8_t>(text[keep])) && keep + 1 < text.size() ? 2 : 1;
    if (keep + width > static_cast<size_t>(columns)) break;
    keep += width;
  }
  return text.substr(0, keep);
}

// The bottom row while the logs are searched: the share of the logs done and
// the name of the one searched now.
bool poll(void* context, size_t waiting_for) {
  auto* run = static_cast<SearchRun*>(context);
  const KeyWord key = key_ready();
  if (key == keys::esc || key == keys::quit) {
    read_key();
    run->stopped = true;
    return false;
  }
  const size_t count = run->logs.size();
  char share[64];
  std::snprintf(share, sizeof share, text::kSearchingFormat, count > 0 ? static_cast<int>(waiting_for * 100 / count) : 0);
  const std::string name = waiting_for < count ? shown_log_name(run->logs[waiting_for]) : "";
  char line[kScreenColumns + 1];
  const int room = kScreenColumns - static_cast<int>(std::strlen(share)) - 2;
  const int len =
      std::snprintf(line, sizeof line, "%s  %s", share, cut_to(name, room > 0 ? room : 0).c_str());
  open_prompt_line(line, len + 1);
  return true;
}

bool deliver(void* context, archive::PartResult& part) {
  auto* run = static_cast<SearchRun*>(context);
  if (part.failure != nullptr && run->log_unread[part.log] == 0) {
    run->log_unread[part.log] = 1;
    ++run->results.unreadable;
  }
  for (archive::MessageHit& hit : part.hits) {
    ResultRow row;
    row.log = part.log;
    row.offset = hit.offset;
    row.number = hit.fields.number;
    row.kind = hit.fields.kind;
    row.id = std::move(hit.fields.id);
    row.name = std::move(hit.fields.name);
    row.title = std::move(hit.fields.title);
    run->results.rows.push_back(std::move(row));
    if (run->log_has_rows[part.log] == 0) {
      run->log_has_rows[part.log] = 1;
      ++run->results.logs_with_rows;
    }
  }
  return true;
}

// ---- the screen ----

enum class ResultsStep : uint8_t { mark, page, leave };

struct ResultsState {
  LogView& view;
  ArchiveResults& results;
  ResultsEnd end = ResultsEnd::back;
};

int row_count(const ResultsState& s) { return static_cast<int>(s.results.rows.size()); }
int per_page(const ResultsState& s) { return s.view.lines_per_page > 0 ? s.view.lines_per_page : 1; }
int page_of(const ResultsState& s, int row) { return row / per_page(s); }
int page_count(const ResultsState& s) { return (row_count(s) + per_page(s) - 1) / per_page(s); }

int entry_color(const Settings& settings, archive::MessageKind kind) {
  switch (kind) {
    case archive::MessageKind::base:
      return settings.bas_color;
    case archive::MessageKind::comment:
      return settings.res_color;
    case archive::MessageKind::deleted:
      break;
  }
  return settings.del_color;
}

void draw_row(const ResultsState& s, int k) {
  const ResultRow& row = s.results.rows[static_cast<size_t>(k)];
  const Settings& settings = s.view.settings;
  const std::string log = cut_to(shown_log_name(s.results.logs[row.log]), kLogColumns);
  const std::string& author = settings.author == 0 ? row.id : row.name;
  set_color(entry_color(settings, row.kind));
  move_to(1, k % per_page(s) + kFirstRow);
  print("%-*s %06lld  %-14s  %s", kLogColumns, log.c_str(), static_cast<long long>(row.number),
        cut_to(author, 14).c_str(), row.title.c_str());
}

void draw_page(const ResultsState& s) {
  set_fkey_labels(results_commands());
  set_color(15);
  clear_screen();
  move_to(1, 1);
  print("%s", kHeads);
  move_to(1, 2);
  print("%s", kRule);
  move_to(kCounterColumn, 1);
  set_color(5);
  print("%d found in %d logs  Page:%d/%d", row_count(s), s.results.logs_with_rows, page_of(s, s.results.cursor) + 1,
        page_count(s));
  set_wrap(0);
  const int first = page_of(s, s.results.cursor) * per_page(s);
  for (int k = first; k < row_count(s) && k < first + per_page(s); ++k) draw_row(s, k);
  set_wrap(1);
}

void draw_mark(const ResultsState& s, bool on) {
  move_to(kMarkColumn, s.results.cursor % per_page(s) + kFirstRow);
  set_color(s.view.settings.csr_color);
  print("%s", on ? s.view.settings.shape : text::kWideBlank);
}

bool above_first(const ResultsState& s) { return s.results.cursor > 0; }
bool above_last(const ResultsState& s) { return s.results.cursor < row_count(s) - 1; }
bool has_rows(const ResultsState& s) { return row_count(s) > 0; }

ResultsStep move_to_row(ResultsState& s, int row) {
  if (row < 0) row = 0;
  if (row > row_count(s) - 1) row = row_count(s) - 1;
  const bool same_page = page_of(s, row) == page_of(s, s.results.cursor);
  s.results.cursor = row;
  return same_page ? ResultsStep::mark : ResultsStep::page;
}
ResultsStep cursor_up(ResultsState& s) { return move_to_row(s, s.results.cursor - 1); }
ResultsStep cursor_down(ResultsState& s) { return move_to_row(s, s.results.cursor + 1); }
// A page on, the cursor on the same row of it (the last row of the last page
// when that one is shorter); none after the last page: the screen stays.
ResultsStep next_page(ResultsState& s) {
  if (page_of(s, s.results.cursor) + 1 >= page_count(s)) return ResultsStep::mark;
  return move_to_row(s, s.results.cursor + per_page(s));
}
ResultsStep previous_page(ResultsState& s) {
  if (page_of(s, s.results.cursor) == 0) return ResultsStep::mark;
  return move_to_row(s, s.results.cursor - per_page(s));
}
ResultsStep first_row(ResultsState& s) { return move_to_row(s, 0); }
ResultsStep last_row(ResultsState& s) { return move_to_row(s, row_count(s) - 1); }
ResultsStep open_row(ResultsState& s) {
  const ResultRow& row = s.results.rows[static_cast<size_t>(s.results.cursor)];
  std::snprintf(s.view.log_path, sizeof s.view.log_path, "%s", s.results.logs[row.log].c_str());
  s.end = ResultsEnd::open;
  return ResultsStep::leave;
}
ResultsStep back(ResultsState& s) {
  s.end = ResultsEnd::back;
  return ResultsStep::leave;
}
ResultsStep toggle_author(ResultsState& s) {
  s.view.settings.author = s.view.settings.author == 0 ? 1 : 0;
  return ResultsStep::page;
}

ResultsStep help(ResultsState& s);

using C = Command<ResultsState, ResultsStep>;
constexpr C kResultsCommands[] = {
    paired("cursor to the previous / next result",
           command<ResultsState>({scan::up, scan::k}, above_first, cursor_up, "cursor to the previous result")),
    command<ResultsState>({scan::down, scan::j}, above_last, cursor_down, "cursor to the next result"),
    paired("next / previous page",
           command<ResultsState>({scan::roll_up, scan::left, scan::space}, nullptr, next_page, "next page")),
    command<ResultsState>({scan::roll_down, scan::right}, nullptr, previous_page, "previous page"),
    paired("cursor to the first / last result",
           command<ResultsState>({scan::home, CommandKey(scan::g, 'g')}, has_rows, first_row,
                                 "cursor to the first result")),
    command<ResultsState>({scan::end, CommandKey(scan::g, 'G')}, has_rows, last_row, "cursor to the last result"),
    command<ResultsState>({scan::enter}, has_rows, open_row,
                          "open the result's log, its list narrowed to the text"),
    labelled(" Name", command<ResultsState>({scan::f2, scan::n}, nullptr, toggle_author,
                                            "author column: name or ID")),
    command<ResultsState>({scan::esc, scan::q}, nullptr, back, "back to the log chooser"),
    command<ResultsState>({{scan::slash, '?'}, scan::h}, nullptr, help, "this help"),
};

ResultsStep help(ResultsState&) {
  show_help("VELDIS  Keys of the search results", sheet_of(kResultsCommands), nullptr, 0);
  return ResultsStep::page;
}

}  // namespace

CommandSheet results_commands() { return sheet_of(kResultsCommands); }

bool search_logs(const std::vector<std::string>& logs, const char* text, ArchiveResults& results) {
  results = ArchiveResults{};
  results.logs = logs;
  results.text = text;
  search::Needle needle;
  compile_needle(results.text.c_str(), results.text.size(), needle);
  SearchRun run{results, results.logs, std::vector<uint8_t>(logs.size(), 0), std::vector<uint8_t>(logs.size(), 0)};
  archive::ArchiveSearch job;
  job.logs = &results.logs;
  job.needle = &needle;
  job.deliver = deliver;
  job.poll = poll;
  job.context = &run;
  archive::search_archive(job);
  close_prompt_line();
  if (results.unreadable > 0 && !run.stopped) {
    char notice[64];
    std::snprintf(notice, sizeof notice, results.unreadable == 1 ? kOneUnreadable : kUnreadableFormat,
                  results.unreadable);
    show_notice(0, notice);
  }
  if (!results.rows.empty()) return true;
  if (!run.stopped) search::show_not_found(results.text.c_str());
  return false;
}

ResultsEnd run_results(LogView& view, ArchiveResults& results) {
  ResultsState s{view, results};
  if (results.cursor >= row_count(s)) results.cursor = row_count(s) - 1;
  if (results.cursor < 0) results.cursor = 0;
  follow_page_height(view);
  draw_page(s);
  for (;;) {
    if (follow_page_height(view)) draw_page(s);
    if (has_rows(s)) draw_mark(s, true);
    const KeyWord key = read_key();
    if (key == keys::quit) {
      back(s);
      break;
    }
    const int before = results.cursor;
    const std::optional<ResultsStep> step = run_command(kResultsCommands, key, s);
    if (step == ResultsStep::leave) break;
    if (step == ResultsStep::page) {
      draw_page(s);
    } else if (results.cursor != before) {
      const int now = results.cursor;
      results.cursor = before;
      draw_mark(s, false);
      results.cursor = now;
    }
  }
  set_color(15);
  clear_screen();
  return s.end;
}

}  // namespace results
