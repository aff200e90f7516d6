#include "reader/reader.h"

#include "external/handoff.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "log/log_format.h"
#include "platform/text_stream.h"
#include "reader/navigation.h"
#include "search/search_screen.h"

namespace {

// The reader's own state for one call: the buffer shown on row 1 and the
// line count of the loaded message (-1 after a refused load).
struct Reading {
  LogView& view;
  int per_page;  // L: the screen shows L + 1 lines, row L + 2 stays blank
  int top = 0;
  int line_count = -1;
  ReadEnd result = ReadEnd::on_message;
  bool done = false;

  bool more_below() const { return top + per_page + 1 < line_count; }

  // One line further down: the text area moves up by a row (a line break on
  // its last row) and only the line that comes into view is printed.
  void step_forward() {
    ++top;
    move_to(1, per_page + 2);
    print("\r\n");
    move_to(1, per_page + 1);
    print("%s", view.lines[top + per_page]);
    search::mark_matches(view, view.lines[top + per_page], per_page + 1);
  }

  // One line back up: a blank row is inserted at the top for the line that
  // comes into view, and the row pushed onto the last row is blanked again.
  void step_back() {
    --top;
    move_to(1, 1);
    insert_line();
    print("%s", view.lines[top]);
    search::mark_matches(view, view.lines[top], 1);
    move_to(1, per_page + 2);
    insert_line();
  }

  void page_forward() {
    if (!more_below()) return;
    top += per_page + 1;
    draw_text(view, top);
  }

  void page_back() {
    if (top <= 0) return;
    top -= per_page + 1;
    if (top < 0) top = 0;
    draw_text(view, top);
  }

  void glide_forward() {
    set_color(view.settings.txt_color);
    for (int n = 0; n < per_page + 1 && more_below(); ++n) step_forward();
  }

  void glide_back() {
    set_color(view.settings.txt_color);
    for (int n = 0; n < per_page + 1 && top > 0; ++n) step_back();
  }

  // f·1 and f·2: the jump, then the history top loaded and drawn again.
  void jump(GotoTarget target) {
    line_count = goto_message(view, target, GotoShow::drawn);
    if (line_count != 0) line_count = goto_message(view, GotoTarget::history_top, GotoShow::drawn);
    top = 0;
  }

  // RIGHT (-1) and LEFT (+1) move the list cursor and replace the history top
  // by the entry under it.
  void step_list(int direction) {
    if (direction < 0) {
      --view.cur_row;
      if (view.cur_row < 0) {
        if (view.cur_page > 0) {
          view.cur_row = static_cast<int16_t>(per_page - 1);
          --view.cur_page;
        } else {
          view.cur_row = 0;
        }
      }
    } else {
      int i = index_of(view.cur_page, view.cur_row, per_page);
      if (i < view.last_index) ++i;
      set_cursor(view, place_of(i, per_page));
    }
    --view.history_depth;
    line_count = goto_message(view, GotoTarget::list_cursor, GotoShow::drawn);
    top = 0;
  }

  // The terminal's rows changed: the same message, its top line kept (moved
  // back only as far as a full screen needs), drawn for the new height.
  void follow_size() {
    if (!follow_page_height(view)) return;
    const int before = per_page;
    per_page = view.lines_per_page;
    top = top_after_resize(top, line_count, before, per_page);
    draw_text(view, top);
  }

  // ESC: back to the message read before; false when there is none.
  bool go_back() {
    if (view.history_depth <= 1) return false;
    --view.history_depth;
    line_count = goto_message(view, GotoTarget::history_top, GotoShow::drawn);
    top = 0;
    return true;
  }

  // RETURN: the list position of the message read last; none when the
  // filtered list does not hold it.
  ReadEnd leave() {
    if (view.history_depth < 1) return ReadEnd::no_position;
    const int t = view.history[view.history_depth];
    if (view.narrowed == 1) {
      // Narrowed by a search: the message is in the list when its entry is.
      for (int k = 0; k <= view.last_index; ++k) {
        if (view.offsets[k] == view.all_offsets[t]) {
          set_cursor(view, place_of(k, per_page));
          return ReadEnd::on_message;
        }
      }
      return ReadEnd::no_position;
    }
    if (get_filtered(view) == 1) {
      char header[kLineBytes];
      text_seek(view.log, view.all_offsets[t]);
      text_read(view.log, header, 80);
      if (find_plain(header, view.filter_id) == nullptr) return ReadEnd::no_position;
      for (int k = 0; k <= view.last_index; ++k) {
        if (view.numbers[k] == view.all_numbers[t]) {
          set_cursor(view, place_of(k, per_page));
          return ReadEnd::on_message;
        }
      }
      return ReadEnd::no_position;
    }
    set_cursor(view, place_of(t, per_page));
    return ReadEnd::on_message;
  }
};

void finish(Reading& r, ReadEnd result) {
  r.result = result;
  r.done = true;
}

bool above_top(const Reading& r) { return r.top != 0; }
bool more_below(const Reading& r) { return r.more_below(); }

void page_forward(Reading& r) { r.page_forward(); }
void glide_forward(Reading& r) { r.glide_forward(); }
void page_back(Reading& r) { r.page_back(); }
void glide_back(Reading& r) { r.glide_back(); }
void line_back(Reading& r) {
  set_color(r.view.settings.txt_color);
  r.step_back();
}
void line_forward(Reading& r) {
  set_color(r.view.settings.txt_color);
  r.step_forward();
}
void previous_entry(Reading& r) { r.step_list(-1); }
void next_entry(Reading& r) { r.step_list(+1); }
void to_comment(Reading& r) { r.jump(GotoTarget::comment); }
void to_base_note(Reading& r) { r.jump(GotoTarget::base_note); }
void back_to_list(Reading& r) { finish(r, r.leave()); }
void go_back(Reading& r) {
  if (!r.go_back()) finish(r, ReadEnd::no_position);
}
void viewer(Reading& r) {
  view_message(r.view);
  draw_text(r.view, r.top);
}
void shell(Reading& r) {
  run_shell(r.view);
  draw_text(r.view, r.top);
}
// The editor on the log or on a copy: a changed log read again ends the reader.
void after_editor(Reading& r, AfterEdit after) {
  if (after == AfterEdit::read_again) {
    r.view.reopen = 1;
    finish(r, ReadEnd::read_again);
    return;
  }
  draw_text(r.view, r.top);
}
bool has_text(const Reading& r) { return r.line_count > 0; }
void find_text(Reading& r) {
  // A size change while the prompt is open: the message drawn again at once
  // for the new height, under the prompt.
  const search::Relayout relayout{[](void* c) { static_cast<Reading*>(c)->follow_size(); }, &r};
  if (search::search_reader(r.view, r.top, r.line_count, relayout)) draw_text(r.view, r.top);
}
void editor_on_log(Reading& r) { after_editor(r, edit_log(r.view)); }
void editor_on_copy(Reading& r) { after_editor(r, edit_message_copy(r.view)); }
void help(Reading& r);

using C = Command<Reading>;
constexpr C kReaderCommands[] = {
    command<Reading>({scan::space, scan::roll_up}, nullptr, page_forward, "next screenful", Shift::up),
    command<Reading>({scan::space, scan::roll_up}, nullptr, glide_forward, "glide a screenful forward, line by line",
                     Shift::held),
    command<Reading>({scan::roll_down}, nullptr, page_back, "previous screenful", Shift::up),
    command<Reading>({scan::roll_down}, nullptr, glide_back, "glide a screenful back, line by line", Shift::held),
    command<Reading>({scan::up}, above_top, line_back, "one line back"),
    command<Reading>({scan::down}, more_below, line_forward, "one line forward"),
    command<Reading>({scan::right}, nullptr, previous_entry, "the previous message of the list"),
    command<Reading>({scan::left}, nullptr, next_entry, "the next message of the list"),
    labelled(" Com ", command<Reading>({scan::f2, scan::c}, nullptr, to_comment,
                                       "a comment on this message (else its base note)")),
    labelled(" Base", command<Reading>({scan::f1, scan::b}, nullptr, to_base_note,
                                       "the base note this comment answers")),
    command<Reading>({scan::enter}, nullptr, back_to_list, "back to the list, the cursor on this message"),
    command<Reading>({scan::esc}, nullptr, go_back, "back to the message read before"),
    command<Reading>({CommandKey(scan::slash, '/')}, has_text, find_text,
                     "the next line holding a text, at the top"),
    labelled(" View", command<Reading>({scan::f6, scan::v}, nullptr, viewer, "hand the message to viewer.bat")),
    labelled("  Dos", command<Reading>({scan::f10, scan::d}, nullptr, shell, "a shell; leave it with exit")),
    labelled(" Edit", command<Reading>({scan::f7, scan::e}, nullptr, editor_on_log,
                                       "open the log in editor.bat, at the message")),
    labelled("Write", command<Reading>({scan::f8, scan::w}, nullptr, editor_on_copy,
                                       "open a copy of the message in editor.bat")),
    command<Reading>({{scan::slash, '?'}, scan::h}, nullptr, help, "this help"),
};

void help(Reading&) { show_help("VELDIS  Keys of the reader", sheet_of(kReaderCommands), nullptr, 0); }

}  // namespace

CommandSheet reader_commands() { return sheet_of(kReaderCommands); }

int top_after_resize(int top, int line_count, int old_height, int new_height) {
  if (top <= 0 || new_height <= old_height) return top < 0 ? 0 : top;
  const int full = line_count - 2 - new_height;  // the last top that fills the screen
  if (top > full) top = full > 0 ? full : 0;
  return top;
}

ReadEnd read_messages(LogView& view, ReadMode mode) {
  Reading r{view, view.lines_per_page};
  // Loaded without drawing for the hand-offs.
  r.line_count = goto_message(view, GotoTarget::list_cursor,
                              mode == ReadMode::interactive ? GotoShow::drawn : GotoShow::quiet);
  if (r.line_count < 0) return ReadEnd::no_position;  // nothing under the list cursor to read

  switch (mode) {
    case ReadMode::view:
      view_message(view);
      return ReadEnd::on_message;
    case ReadMode::edit_log:
    case ReadMode::edit_copy: {
      const AfterEdit after = mode == ReadMode::edit_log ? edit_log(view) : edit_message_copy(view);
      if (after == AfterEdit::read_again) {
        view.reopen = 1;
        return ReadEnd::read_again;
      }
      return ReadEnd::on_message;
    }
    case ReadMode::interactive:
      break;
  }

  set_fkey_labels(reader_commands());
  // While a search text is set, the reading begins at its first match.
  r.top = search::first_match_line(view, r.line_count);
  if (r.top > 0) draw_text(view, r.top);
  // A key that no row takes does nothing.
  // A size change is no key to the table: the screen follows it before the
  // next key, as it follows one read while a notice was shown.
  while (!r.done) {
    r.follow_size();
    run_command(kReaderCommands, read_key(), r);
  }
  return r.result;
}
