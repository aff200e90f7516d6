#include "list/list_screen.h"

#include <cstdio>
#include <cstring>

#include "external/handoff.h"
#include "frame/byte_text.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/author_filter.h"
#include "list/page_builder.h"
#include "list/thread_view.h"
#include "log/log_format.h"
#include "log/text_loader.h"
#include "memory/reading_memory.h"
#include "reader/reader.h"
#include "search/search_screen.h"
#include "settings/settings.h"

// The list screen: one page of the current list drawn from the page cache,
// a cursor mark over it, and the commands that start everything else.

namespace {

constexpr char kHeadsByNumber[] = "Number   Author          Title\r\n";
constexpr char kHeadsByDate[] = "Date     Author          Title\r\n";
constexpr char kRule[] = "-------- --------------  ------------------------------------------------------";
constexpr int kMarkColumn = 24;
constexpr int kFirstEntryRow = 3;
constexpr int kCounterColumn = 67;
constexpr int kIndexNoteEnd = 65;  // the last column of the note that the list holds part of its log

// The note on the head row for a list that holds only part of its log.
const char* index_note(IndexEnd end) {
  switch (end) {
    case IndexEnd::whole:
      break;
    case IndexEnd::first_entries:
      return "(first 2000)";
    case IndexEnd::first_2gib:
      return "(first 2 GiB)";
  }
  return nullptr;
}

constexpr int kUnreadColumn = 9;  // the blank in front of the author, in both layouts

int entry_color(const Settings& settings, int16_t kind) {
  if (kind == kBaseNote) return settings.bas_color;
  if (kind == kComment) return settings.res_color;
  return settings.del_color;
}

void draw_mark(const LogView& view) {
  move_to(kMarkColumn, view.cur_row + kFirstEntryRow);
  set_color(view.settings.csr_color);
  print("%s", view.settings.shape);
}

// The mark on a row is covered by a full-width blank; the entry line is not
// redrawn.
void erase_mark(int row) {
  move_to(kMarkColumn, row + kFirstEntryRow);
  print("%s", text::kWideBlank);
}

// Keeps the cursor on an entry of the page drawn last (row 0 on an empty page).
void keep_cursor_on_page(LogView& view) {
  if (view.cur_row > view.page_count - 1) view.cur_row = static_cast<int16_t>(view.page_count - 1);
  if (view.cur_row < 0) view.cur_row = 0;
}

// What the list must do after a command: its loop draws it.
enum class ListStep : uint8_t {
  mark,         // nothing but the mark, drawn again before the next key
  mark_moved,   // the cursor moved on the page: the mark erased on the row it left
  redraw,       // the page drawn again from the page cache
  page,         // another page or list: built and drawn, the cursor kept on an entry of it
  page_turned,  // the next page: built and drawn, then onto_page
  onto_page,    // a cursor past the page's last entry erases the mark there and comes back onto it
  leave,        // the loop ends (ListState::result)
};

}  // namespace

void draw_index_note(LogView& view) {
  const char* note = index_note(view.index_end);
  if (note == nullptr) return;
  set_color(15);
  move_to(kIndexNoteEnd + 1 - static_cast<int>(std::strlen(note)), 1);
  print("%s", note);
}

int16_t draw_list(LogView& view) {
  const Settings& settings = view.settings;
  const int per_page = view.lines_per_page;
  set_fkey_labels(list_commands());
  set_color(15);
  clear_screen();
  move_to(1, 1);
  print("%s", settings.chapter == 0 ? kHeadsByNumber : kHeadsByDate);
  print("%s", kRule);
  draw_index_note(view);
  move_to(kCounterColumn, 1);
  set_color(5);
  print("Page:%d/%d", view.cur_page + 1, place_of(view.last_index, per_page).page + 1);

  // An author text of 15 to 19 bytes makes the line longer than 80 columns:
  // the console cuts it rather than let it run onto the next row.
  set_wrap(0);
  int drawn = 0;
  for (int s = 0; s < per_page && s < kPageSlots; ++s) {
    if (view.page_numbers[s] == -1) break;
    set_color(entry_color(settings, view.page_kinds[s]));
    const char* author = settings.author == 0 ? view.page_ids[s] : view.page_names[s];
    move_to(1, s + kFirstEntryRow);
    const char* title = view.page_titles[s];
    char indented[kScreenColumns + 1];
    if (view.page_depths[s] > 0) {
      thread_title(indented, title, view.page_depths[s]);
      title = indented;
    }
    if (settings.chapter == 0) {
      print(" %06d  %-14s  %-54s", view.page_numbers[s], author, title);
    } else {
      print("%-8s %-14s  %-54s", view.page_dates[s], author, title);
    }
    if (memory::is_unread(view, s)) {
      move_to(kUnreadColumn, s + kFirstEntryRow);
      print("N");
    }
    ++drawn;
  }
  set_wrap(1);
  return static_cast<int16_t>(drawn);
}

void lay_out_list_again(LogView& view) {
  build_page(view);
  view.page_count = draw_list(view);
  keep_cursor_on_page(view);
}

namespace {

// The list's state while its command loop runs.
struct ListState {
  LogView& view;
  ListEnd result = ListEnd::quit;
};

ListStep end_loop(ListState& s, ListEnd result) {
  s.result = result;
  return ListStep::leave;
}

// Whether the page before (direction < 0) or after the cursor's exists.
bool page_exists(const LogView& view, int direction) {
  const int per_page = view.lines_per_page;
  if (direction < 0) return index_of(view.cur_page - 1, 0, per_page) >= 0;
  return index_of(view.cur_page + 1, 0, per_page) <= view.last_index;
}

bool has_entries(const ListState& s) { return s.view.page_count > 0; }
bool above_first_row(const ListState& s) { return s.view.cur_row != 0; }
bool above_last_entry(const ListState& s) { return s.view.cur_row < s.view.page_count - 1; }
bool may_filter(const ListState& s) { return get_filtered(s.view) == 0 && has_entries(s); }
bool is_filtered(const ListState& s) { return get_filtered(s.view) == 1; }

ListStep cursor_up(ListState& s) {
  --s.view.cur_row;
  return ListStep::mark_moved;
}

ListStep cursor_down(ListState& s) {
  ++s.view.cur_row;
  return ListStep::mark_moved;
}

ListStep next_page(ListState& s) {
  if (!page_exists(s.view, +1)) return ListStep::onto_page;
  ++s.view.cur_page;
  return ListStep::page_turned;
}

ListStep previous_page(ListState& s) {
  if (!page_exists(s.view, -1)) return ListStep::mark;
  --s.view.cur_page;
  return ListStep::page;
}

// The cursor onto list index i: moved on the page, or the page of i built.
ListStep cursor_to_index(ListState& s, int i) {
  const ListPlace place = place_of(i, s.view.lines_per_page);
  const bool same_page = place.page == s.view.cur_page;
  set_cursor(s.view, place);
  return same_page ? ListStep::mark_moved : ListStep::page;
}
ListStep first_entry(ListState& s) { return cursor_to_index(s, 0); }
ListStep last_entry(ListState& s) { return cursor_to_index(s, s.view.last_index); }

// RETURN: the message under the cursor read; back in the list, the cursor on
// the message read last (with the cursor setting, on the entry after it), or
// where it was when the reader gave no place. The log may be to be read again.
ListStep read_entry(ListState& s) {
  LogView& view = s.view;
  // Noted as a list index: the page height may change while reading.
  const int noted_height = view.lines_per_page;
  const int noted_index = index_of(view.cur_page, view.cur_row, noted_height);
  const int16_t noted_page = view.cur_page;
  const ReadEnd end = read_messages(view, ReadMode::interactive);
  if (end == ReadEnd::read_again) return end_loop(s, ListEnd::read_again);
  if (end == ReadEnd::quit) return end_loop(s, ListEnd::quit);
  const int per_page = view.lines_per_page;
  if (end == ReadEnd::no_position) {
    set_cursor(view, place_of(noted_index, per_page));
  } else if (view.settings.cursor == 1) {
    ++view.cur_row;
    if (view.cur_row > per_page - 1 && index_of(view.cur_page + 1, 0, per_page) <= view.last_index) {
      view.cur_row = 0;
      ++view.cur_page;
    }
  }
  if (view.cur_page != noted_page || per_page != noted_height) return ListStep::page;
  return ListStep::redraw;
}

ListStep view_entry(ListState& s) {
  read_messages(s.view, ReadMode::view);
  return ListStep::redraw;
}

// The editor on the log or on a copy: a reload ends the cycle.
ListStep edit_entry(ListState& s, ReadMode mode) {
  if (read_messages(s.view, mode) == ReadEnd::read_again) return end_loop(s, ListEnd::read_again);
  return ListStep::redraw;
}
ListStep edit_log_at_entry(ListState& s) { return edit_entry(s, ReadMode::edit_log); }
ListStep edit_copy_of_entry(ListState& s) { return edit_entry(s, ReadMode::edit_copy); }

ListStep toggle_chapter(ListState& s) {
  s.view.settings.chapter = static_cast<int16_t>(1 - s.view.settings.chapter);
  return ListStep::redraw;
}

ListStep toggle_author(ListState& s) {
  s.view.settings.author = static_cast<int16_t>(1 - s.view.settings.author);
  return ListStep::redraw;
}

ListStep shell(ListState& s) {
  run_shell(s.view);
  return ListStep::redraw;
}

// The offset of the entry under the cursor, or -1.
int32_t cursor_offset(const LogView& view) {
  const int i = cursor_index(view);
  return i >= 0 && i <= view.last_index ? view.offsets[i] : -1;
}

// The current list put in thread order again after it changed, the cursor on
// the message at offset (else where it is).
void thread_again(LogView& view, int32_t offset) {
  order_current_list(view);
  const int k = offset < 0 ? -1 : index_of_offset(view, offset);
  if (k >= 0) set_cursor_index(view, k);
}

// f·3/I and f·4/A: the list is narrowed or made whole, and the cursor stays on
// the number it was on (in thread order, on the message it was on).
ListStep change_list(LogView& view, void (*change)(LogView&)) {
  int16_t number = view.page_numbers[view.cur_row];
  const int32_t offset = cursor_offset(view);
  change(view);
  place_cursor_on_number(view, number);
  if (view.thread_order == 1) thread_again(view, offset);
  return ListStep::page;
}

// t: log order or thread order, the cursor kept on its message.
ListStep toggle_thread(ListState& s) {
  LogView& view = s.view;
  const int32_t offset = cursor_offset(view);
  view.thread_order = static_cast<int16_t>(1 - view.thread_order);
  thread_again(view, offset);
  return ListStep::page;
}

ListStep filter(ListState& s) { return change_list(s.view, filter_by_author); }
ListStep all_messages(ListState& s) {
  search::end_search(s.view);
  return change_list(s.view, show_all);
}

// A size change while the search prompt is open: the list laid out again at
// once, under the prompt.
void lay_out_under_prompt(void* context) {
  auto& s = *static_cast<ListState*>(context);
  if (follow_page_height(s.view)) lay_out_list_again(s.view);
  if (has_entries(s)) draw_mark(s.view);
}

ListStep search_messages(ListState& s) {
  switch (search::search_list(s.view, search::Relayout{lay_out_under_prompt, &s})) {
    case search::ListSearch::unchanged:
      break;
    case search::ListSearch::redraw:
      return ListStep::redraw;
    case search::ListSearch::narrowed:
      if (s.view.thread_order == 1) thread_again(s.view, cursor_offset(s.view));
      return ListStep::page;
  }
  return ListStep::mark;
}

ListStep other_log(ListState& s) {
  if (!is_pattern(s.view.file_spec)) std::strcpy(s.view.file_spec, "*.*");
  return end_loop(s, ListEnd::other_log);
}

ListStep quit(ListState& s) { return end_loop(s, ListEnd::quit); }

// c and u: only while the list marks the messages not yet read.
bool marks_shown(const ListState& s) { return s.view.settings.marks == 1 && has_entries(s); }
ListStep catch_up(ListState& s) { return memory::catch_up(s.view) ? ListStep::redraw : ListStep::mark; }
ListStep mark_unread(ListState& s) { return memory::mark_unread(s.view) ? ListStep::redraw : ListStep::mark; }

// What a command asked the list to draw; mark_row is the cursor's row before it.
void show(ListState& s, ListStep step, int mark_row) {
  LogView& view = s.view;
  switch (step) {
    case ListStep::mark:
    case ListStep::leave:
      break;
    case ListStep::mark_moved:
      erase_mark(mark_row);
      break;
    case ListStep::redraw:
      view.page_count = draw_list(view);
      keep_cursor_on_page(view);
      break;
    case ListStep::page:
      lay_out_list_again(view);
      break;
    case ListStep::page_turned:
      build_page(view);
      view.page_count = draw_list(view);
      [[fallthrough]];
    case ListStep::onto_page:
      if (view.cur_row > view.page_count - 1) erase_mark(view.cur_row);
      keep_cursor_on_page(view);
      break;
  }
}

ListStep help(ListState& s);

using C = Command<ListState, ListStep>;
constexpr C kListCommands[] = {
    paired("cursor to the previous / next entry",
           command<ListState>({scan::up, scan::k}, above_first_row, cursor_up, "cursor to the previous entry")),
    command<ListState>({scan::down, scan::j}, above_last_entry, cursor_down, "cursor to the next entry"),
    paired("next / previous page",
           command<ListState>({scan::roll_up, scan::left, scan::space}, nullptr, next_page, "next page")),
    command<ListState>({scan::roll_down, scan::right}, nullptr, previous_page, "previous page"),
    paired("cursor to the first / last entry",
           command<ListState>({scan::home, CommandKey(scan::g, 'g')}, has_entries, first_entry,
                              "cursor to the first entry")),
    command<ListState>({scan::end, CommandKey(scan::g, 'G')}, has_entries, last_entry, "cursor to the last entry"),
    command<ListState>({scan::enter}, has_entries, read_entry, "read the message under the cursor"),
    labelled("  Msg", command<ListState>({scan::f1, scan::m}, nullptr, toggle_chapter,
                                         "first column: message number or date")),
    labelled(" Name", command<ListState>({scan::f2, scan::n}, nullptr, toggle_author, "author column: name or ID")),
    labelled("  Id ", command<ListState>({scan::f3, scan::i}, may_filter, filter,
                                         "only the messages of the author under the cursor")),
    labelled(" All ", command<ListState>({scan::f4, scan::a}, is_filtered, all_messages, "all messages again")),
    command<ListState>({CommandKey(scan::slash, '/')}, has_entries, search_messages,
                       "only the messages holding a text (typed or the last)"),
    command<ListState>({scan::t}, nullptr, toggle_thread, "thread order (base notes and comments) or log order"),
    labelled(" View", command<ListState>({scan::f6, scan::v}, has_entries, view_entry,
                                         "hand the message to viewer.bat")),
    labelled(" Edit", command<ListState>({scan::f7, scan::e}, has_entries, edit_log_at_entry,
                                         "open the log in editor.bat, at the message")),
    labelled("Write", command<ListState>({scan::f8, scan::w}, has_entries, edit_copy_of_entry,
                                         "open a copy of the message in editor.bat")),
    labelled("  Dos", command<ListState>({scan::f10, scan::d}, nullptr, shell, "a shell; leave it with exit")),
    command<ListState>({scan::c}, marks_shown, catch_up, "mark every message of the list read (marks = 1)"),
    command<ListState>({scan::u}, marks_shown, mark_unread, "mark the message under the cursor unread (marks = 1)"),
    command<ListState>({scan::esc}, nullptr, other_log, "choose another log of the folder"),
    command<ListState>({scan::q}, nullptr, quit, "quit"),
    command<ListState>({{scan::slash, '?'}, scan::h}, nullptr, help, "this help"),
};

constexpr int kExtraLines = 12;
constexpr int kPathPiece = 74;  // bytes of a path on one help row

struct ExtraLines {
  char text[kExtraLines][kScreenColumns + 1];
  const char* rows[kExtraLines];
  int count = 0;
  void add(const char* line) {
    if (count == kExtraLines) return;
    std::snprintf(text[count], sizeof text[0], "%s", line);
    rows[count] = text[count];
    ++count;
  }
  // A path in Shift_JIS, on as many rows as it needs, indented; never cut
  // inside a double-byte character.
  void add_path(const char* path) {
    char sjis[kPathBytes * 2];
    const size_t n = file_name_to_sjis(path, sjis, sizeof sjis);
    for (size_t at = 0; at < n;) {
      size_t take = 0;
      while (at + take < n && take < kPathPiece) {
        size_t w = is_lead_byte(static_cast<uint8_t>(sjis[at + take])) && at + take + 1 < n ? 2 : 1;
        if (take + w > kPathPiece) break;
        take += w;
      }
      char line[kScreenColumns + 1];
      std::snprintf(line, sizeof line, "  %.*s", static_cast<int>(take), sjis + at);
      add(line);
      at += take;
    }
  }
};

// The list's help also says which VELDIS.CFG is in use, or where one would be
// read. The list comes back as it was.
ListStep help(ListState&) {
  static ExtraLines extra;
  extra.count = 0;
  char places[2][kPathBytes];
  char in_use[kPathBytes];
  if (settings_file_path(in_use, sizeof in_use)) {
    extra.add("Settings are read from:");
    extra.add_path(in_use);
  } else {
    const int n = settings_file_places(places);
    extra.add(n > 0 ? "No VELDIS.CFG is in use; one would be read from:" : "No VELDIS.CFG is in use.");
    for (int k = 0; k < n; ++k) extra.add_path(places[k]);
  }
  show_help("VELDIS  Keys of the list", sheet_of(kListCommands), extra.rows, extra.count);
  return ListStep::mark;
}

}  // namespace

CommandSheet list_commands() { return sheet_of(kListCommands); }

void open_list(LogView& view) {
  search::end_search(view);  // every view cycle starts with the whole list
  if (view.thread_order == 1) order_current_list(view);  // the order chosen before
  lay_out_list_again(view);
}

void open_list_at_match(LogView& view, const char* text, int32_t offset) {
  search::end_search(view);
  const bool narrowed = search::narrow_to_message(view, text, offset);
  if (view.thread_order == 1) {
    if (narrowed) {
      thread_again(view, offset);
    } else {
      order_current_list(view);
    }
  }
  lay_out_list_again(view);
}

void settle_list(LogView& view) {
  view.history_depth = 0;
  // The terminal's rows changed (a size change read here, or while a notice
  // or another screen was shown): the page rebuilt for the new height, the
  // cursor on the same entry. A size change is no key to the table.
  if (follow_page_height(view)) lay_out_list_again(view);
  if (view.page_count > 0) draw_mark(view);
}

int16_t turn_page(LogView& view, int direction) {
  if (!page_exists(view, direction)) return -1;
  view.cur_page = static_cast<int16_t>(view.cur_page + (direction < 0 ? -1 : 1));
  build_page(view);
  return draw_list(view);
}

ListEnd run_list(LogView& view) {
  ListState state{view};
  for (;;) {
    settle_list(view);
    const int mark_row = view.cur_row;
    // Any other key does nothing but draw the mark again. The program ending
    // (Q on a terminal too small for any screen) ends the list as Q does.
    const KeyWord key = read_key();
    if (key == keys::quit) {
      state.result = ListEnd::quit;
      break;
    }
    const std::optional<ListStep> step = run_command(kListCommands, key, state);
    if (!step) continue;
    if (*step == ListStep::leave) break;
    show(state, *step, mark_row);
  }
  close_log(view);
  clear_screen();
  return state.result;
}
