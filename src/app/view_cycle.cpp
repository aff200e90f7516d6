#include "app/view_cycle.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/log_messages.h"
#include "app/progress_screen.h"
#include "frame/byte_text.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "log/index_cache.h"
#include "log/open_log.h"
#include "memory/reading_memory.h"
#include "platform/text_stream.h"
#include "results/results_screen.h"
#include "select/selector.h"

namespace {

// The index by a scan of the whole log under the progress screen; false with
// the program's message when the log holds no message.
bool scan_under_progress(LogView& view) {
  ProgressScreen screen{view};
  show_progress_screen(screen);
  if (index_by_scan(view, progress_watch(screen)) == 0) {
    print_banner_message(text::kNoLogMessage);
    return false;
  }
  if (view.settings.save == 1) write_index_file(view);
  return true;
}

// The list opens on its first page (its last with the page setting, or
// where it was left with the resume setting), with no history and no key
// typed before.
void start_list(LogView& view) {
  view.cur_page = 0;
  view.cur_row = 0;
  view.history_depth = 0;
  if (view.settings.page == 1) view.cur_page = place_of(view.last_index, view.lines_per_page).page;
  memory::start_log(view);  // with resume = 1, where the log was left
  flush_keys();
}

// A search from the selector: its results, and whether the log of the cycle
// was opened from them (its list then starts narrowed to the text).
struct CycleResults {
  results::ArchiveResults found;
  bool on_screen = false;  // ESC from the list leads back to the results
  bool open_row = false;
  SelectorPlace picker;  // where the selector stood when "/" was typed
};

// Made when the selector first runs: a log opened by name never needs it, and
// opening one allocates nothing.
CycleResults& cycle_results(LogView& view) {
  if (view.archive_results == nullptr) view.archive_results = std::make_shared<CycleResults>();
  return *static_cast<CycleResults*>(view.archive_results.get());
}
CycleResults* results_if_any(const LogView& view) { return static_cast<CycleResults*>(view.archive_results.get()); }

bool search_from_selector(void* context, const std::vector<std::string>& logs, const char* text) {
  return results::search_logs(logs, text, static_cast<CycleResults*>(context)->found);
}

// The log of the cycle for a pattern: the selector, or the results of its
// search while they are open (ESC on them gives the selector again).
SelectEnd choose_log(LogView& view) {
  CycleResults& r = cycle_results(view);
  const PickerSearch search{search_from_selector, &r};
  // A selector of its own starts at its first name; ESC on the results
  // gives back the one they came from, as it was.
  if (!r.on_screen) r.picker = SelectorPlace{};
  for (;;) {
    if (!r.on_screen) {
      const SelectEnd selected = select_log(view, &search, &r.picker);
      if (selected != SelectEnd::searched) return selected;
      r.on_screen = true;
    }
    if (results::run_results(view, r.found) == results::ResultsEnd::open) {
      r.open_row = true;
      return SelectEnd::chosen;
    }
    r.on_screen = false;
  }
}

// The list's first screen: narrowed to the text when the log was opened from
// the results.
void first_list(LogView& view) {
  const CycleResults* r = results_if_any(view);
  if (r == nullptr || !r->open_row) {
    open_list(view);
    return;
  }
  const results::ResultRow& row = r->found.rows[static_cast<size_t>(r->found.cursor)];
  open_list_at_match(view, r->found.text.c_str(), static_cast<int32_t>(row.offset));
}

}  // namespace

int exit_code(CycleEnd end) { return end == CycleEnd::quit ? 0 : 1; }

bool open_view(LogView& view) {
  set_filtered(view, 0);
  if (CycleResults* r = results_if_any(view)) r->open_row = false;
  if (view.reopen == 0) {
    if (is_pattern(view.file_spec)) {
      const SelectEnd selected = choose_log(view);
      if (selected != SelectEnd::chosen) {
        clear_screen();
        if (selected == SelectEnd::no_match) report_no_match(view);
        return false;
      }
    } else {
      std::strcpy(view.log_path, view.file_spec);
    }
  }
  view.reopen = 0;
  const OpenResult opened = open_log(view, view.lines_per_page);
  if (opened == OpenResult::no_file) {
    print_banner_message(text::kNoFileMessage);
    report_open_failure(view);
    return false;
  }
  clear_screen();
  set_color(15);
  // The cached entries the list does not show first are checked with its
  // first screen up (confirm_index).
  const bool indexed = opened != OpenResult::needs_scan || scan_under_progress(view);
  note_log_encoding(view);
  if (!indexed) return false;
  start_list(view);
  return true;
}

namespace {

// ESC (or Q on a terminal too small) stops the look at what follows the
// cached last entry, as it stops a scan; the key is then the list's. The
// look asks after each piece or buffer it passes; the keyboard is looked at
// each time it has read a megabyte more, so that the usual short tail costs
// no look at the terminal and a long one is stopped within a megabyte.
struct TailLook {
  LogView& view;
  int64_t looked_at = 0;  // where the log stood at the last look at the keyboard
};

bool no_stop_key(void* context, int) {
  auto& look = *static_cast<TailLook*>(context);
  const int64_t at = text_tell(look.view.log);
  if (at - look.looked_at < (int64_t{1} << 20)) return true;
  look.looked_at = at;
  const KeyWord key = key_ready();
  return key != keys::esc && key != keys::quit;
}

}  // namespace

IndexCheck confirm_index(LogView& view) {
  TailLook look{view, view.unchecked_tail && view.all_last_index >= 0 ? view.all_offsets[view.all_last_index] : 0};
  ScanWatch watch;
  watch.keep_going = no_stop_key;
  watch.context = &look;
  if (check_index_rest(view, watch)) {
    draw_index_note(view);  // how much of the log the index holds is known now
    return IndexCheck::stands;
  }
  clear_screen();
  set_color(15);
  if (!scan_under_progress(view)) return IndexCheck::nothing_to_view;
  start_list(view);
  return IndexCheck::scanned_again;
}

CycleEnd browse_log(LogView& view) {
  if (!open_view(view)) return CycleEnd::nothing_to_view;
  first_list(view);
  // A first screen from the index cache comes up before the cached entries it
  // does not show, and what follows the last entry, are checked against the
  // log; they are checked with it sent, before any key is taken, and a log
  // that no longer fits them is scanned again and its list drawn anew.
  for (;;) {
    settle_list(view);
    if (!index_left_to_check(view)) break;
    show_screen();
    const IndexCheck check = confirm_index(view);
    if (check == IndexCheck::nothing_to_view) return CycleEnd::nothing_to_view;
    if (check == IndexCheck::scanned_again) first_list(view);
  }
  const ListEnd end = run_list(view);
  memory::leave_log(view);
  switch (end) {
    case ListEnd::quit:
      return CycleEnd::quit;
    case ListEnd::other_log:
    case ListEnd::read_again:
      break;
  }
  return CycleEnd::next_cycle;
}
