#include "reader/reader.h"

#include "external/handoff.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "log/log_format.h"
#include "memory/reading_memory.h"
#include "platform/text_stream.h"
#include "reader/navigation.h"
#include "search/search_screen.h"

namespace {

// What the reader must do after a command: its loop draws it.
enum class ReaderStep : uint8_t {
  stay,      // the screen stays as it is
  text,      // the text drawn again from the top line
  scrolled,  // the top line moved by Reading::scroll lines: the text area scrolls
             // and only the lines that come into view are printed
  done,      // the reader ends with Reading::result
};

// The reader's own state for one call: the buffer shown on row 1 and the
// line count of the loaded message (-1 after a refused load).
struct Reading {
  LogView& view;
  int per_page;  // L: the screen shows L + 1 lines, row L + 2 stays blank
  int top = 0;
  int line_count = -1;
  int scroll = 0;  // lines the last step moved the top line (down > 0)
  bool note_shown = false;  // a note stands on the bottom row until the next key
  ReadEnd result = ReadEnd::on_message;

  bool more_below() const { return top + per_page + 1 < line_count; }

  // Up to `most` lines further down (most < 0: back up), as far as the text
  // goes.
  ReaderStep move_lines(int most) {
    const int before = top;
    for (int n = 0; n < most && more_below(); ++n) ++top;
    for (int n = 0; n < -most && top > 0; ++n) --top;
    scroll = top - before;
    return ReaderStep::scrolled;
  }

  // The top line has come one line further down, to `t`: the text area moves
  // up by a row (a line break on its last row) and only the line that comes
  // into view is printed.
  void draw_line_below(int t) {
    move_to(1, per_page + 2);
    print("\r\n");
    move_to(1, per_page + 1);
    print("%s", view.lines[t + per_page]);
    search::mark_matches(view, view.lines[t + per_page], per_page + 1);
  }

  // The top line has gone one line back up, to `t`: a blank row is inserted at
  // the top for the line that comes into view, and the row pushed onto the
  // last row is blanked again.
  void draw_line_above(int t) {
    move_to(1, 1);
    insert_line();
    print("%s", view.lines[t]);
    search::mark_matches(view, view.lines[t], 1);
    move_to(1, per_page + 2);
    insert_line();
  }

  // The lines the top line moved over, one row at a time, in the text colour.
  void draw_scroll() {
    set_color(view.settings.txt_color);
    for (int t = top - scroll + 1; t <= top; ++t) draw_line_below(t);
    for (int t = top - scroll - 1; t >= top; --t) draw_line_above(t);
  }

  ReaderStep page_forward() {
    if (!more_below()) return ReaderStep::stay;
    top += per_page + 1;
    return ReaderStep::text;
  }

  // Home and End: the top of the message, and the last top line that DOWN
  // reaches.
  ReaderStep to_line(int t) {
    if (t < 0) t = 0;
    if (t == top) return ReaderStep::stay;
    top = t;
    return ReaderStep::text;
  }

  ReaderStep page_back() {
    if (top <= 0) return ReaderStep::stay;
    top -= per_page + 1;
    if (top < 0) top = 0;
    return ReaderStep::text;
  }

  // The message goto_message loaded, from its first line; the screen stays
  // when nothing was loaded.
  ReaderStep loaded(int16_t count) {
    top = 0;
    return count >= 0 ? ReaderStep::text : ReaderStep::stay;
  }

  // f·1 and f·2: the jump, then the history top loaded again.
  ReaderStep jump(GotoTarget target) {
    line_count = goto_message(view, target, GotoShow::quiet);
    bool any = line_count >= 0;
    if (line_count != 0) {
      line_count = goto_message(view, GotoTarget::history_top, GotoShow::quiet);
      any = any || line_count >= 0;
    }
    return loaded(any ? 0 : -1);
  }

  // RIGHT (-1) and LEFT (+1) move the list cursor and replace the history top
  // by the entry under it.
  ReaderStep step_list(int direction) {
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
    line_count = goto_message(view, GotoTarget::list_cursor, GotoShow::quiet);
    return loaded(line_count);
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

  // ESC: back to the message read before; the reader ends when there is none.
  ReaderStep go_back() {
    if (view.history_depth <= 1) {
      result = ReadEnd::no_position;
      return ReaderStep::done;
    }
    --view.history_depth;
    line_count = goto_message(view, GotoTarget::history_top, GotoShow::quiet);
    return loaded(line_count);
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
    if (view.thread_order == 1) {
      // The whole list in thread order: the message's entry is found by its
      // offset.
      for (int k = 0; k <= view.last_index; ++k) {
        if (view.offsets[k] == view.all_offsets[t]) {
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

ReaderStep finish(Reading& r, ReadEnd result) {
  r.result = result;
  return ReaderStep::done;
}

bool above_top(const Reading& r) { return r.top != 0; }
bool more_below(const Reading& r) { return r.more_below(); }

ReaderStep page_forward(Reading& r) { return r.page_forward(); }
ReaderStep glide_forward(Reading& r) { return r.move_lines(r.per_page + 1); }
ReaderStep page_back(Reading& r) { return r.page_back(); }
ReaderStep glide_back(Reading& r) { return r.move_lines(-(r.per_page + 1)); }
ReaderStep line_back(Reading& r) { return r.move_lines(-1); }
ReaderStep line_forward(Reading& r) { return r.move_lines(1); }
ReaderStep previous_entry(Reading& r) { return r.step_list(-1); }
ReaderStep next_entry(Reading& r) { return r.step_list(+1); }
ReaderStep to_comment(Reading& r) { return r.jump(GotoTarget::comment); }
ReaderStep to_base_note(Reading& r) { return r.jump(GotoTarget::base_note); }
ReaderStep back_to_list(Reading& r) { return finish(r, r.leave()); }
ReaderStep go_back(Reading& r) { return r.go_back(); }
ReaderStep viewer(Reading& r) {
  view_message(r.view);
  return ReaderStep::text;
}
ReaderStep shell(Reading& r) {
  run_shell(r.view);
  return ReaderStep::text;
}
// The editor on the log or on a copy: a changed log read again ends the reader.
ReaderStep after_editor(Reading& r, AfterEdit after) {
  if (after == AfterEdit::read_again) {
    r.view.reopen = 1;
    return finish(r, ReadEnd::read_again);
  }
  return ReaderStep::text;
}
bool has_text(const Reading& r) { return r.line_count > 0; }
ReaderStep find_text(Reading& r) {
  // A size change while the prompt is open: the message drawn again at once
  // for the new height, under the prompt.
  const search::Relayout relayout{[](void* c) { static_cast<Reading*>(c)->follow_size(); }, &r};
  if (search::search_reader(r.view, r.top, r.line_count, relayout)) return ReaderStep::text;
  return ReaderStep::stay;
}
// n and N: the search of the text searched last repeated, forward or back;
// before any search a note on the bottom row says how to begin one, until
// the next key.
ReaderStep find_again(Reading& r, int direction) {
  if (!search::has_search_text(r.view)) {
    search::show_no_search_text();
    r.note_shown = true;
    return ReaderStep::stay;
  }
  search::search_reader_again(r.view, r.top, r.line_count, direction);
  return ReaderStep::text;
}
ReaderStep find_next(Reading& r) { return find_again(r, +1); }
ReaderStep find_previous(Reading& r) { return find_again(r, -1); }
ReaderStep to_top(Reading& r) { return r.to_line(0); }
ReaderStep to_end(Reading& r) { return r.to_line(r.line_count - r.per_page - 1); }
ReaderStep editor_on_log(Reading& r) { return after_editor(r, edit_log(r.view)); }
ReaderStep editor_on_copy(Reading& r) { return after_editor(r, edit_message_copy(r.view)); }
ReaderStep help(Reading& r);

// What a command asked the reader to draw.
void show(Reading& r, ReaderStep step) {
  switch (step) {
    case ReaderStep::stay:
    case ReaderStep::done:
      break;
    case ReaderStep::text:
      draw_text(r.view, r.top);
      break;
    case ReaderStep::scrolled:
      r.draw_scroll();
      break;
  }
}

using C = Command<Reading, ReaderStep>;
constexpr C kReaderCommands[] = {
    command<Reading>({scan::space, scan::roll_up}, nullptr, page_forward, "next screenful", Shift::up),
    command<Reading>({scan::space, scan::roll_up}, nullptr, glide_forward, "glide a screenful forward, line by line",
                     Shift::held),
    command<Reading>({scan::roll_down}, nullptr, page_back, "previous screenful", Shift::up),
    command<Reading>({scan::roll_down}, nullptr, glide_back, "glide a screenful back, line by line", Shift::held),
    command<Reading>({scan::up, scan::k}, above_top, line_back, "one line back"),
    command<Reading>({scan::down, scan::j}, more_below, line_forward, "one line forward"),
    command<Reading>({scan::home, CommandKey(scan::g, 'g')}, nullptr, to_top, "the top of the message"),
    command<Reading>({scan::end, CommandKey(scan::g, 'G')}, nullptr, to_end, "the end of the message"),
    command<Reading>({scan::right}, nullptr, previous_entry, "the previous message of the list"),
    command<Reading>({scan::left}, nullptr, next_entry, "the next message of the list"),
    labelled(" Com ", command<Reading>({scan::f2, scan::c}, nullptr, to_comment,
                                       "a comment on this message (else its base note)")),
    labelled(" Base", command<Reading>({scan::f1, scan::b}, nullptr, to_base_note,
                                       "the base note this comment answers")),
    command<Reading>({scan::enter, scan::q}, nullptr, back_to_list, "back to the list, the cursor on this message"),
    command<Reading>({scan::esc}, nullptr, go_back, "back to the message read before"),
    command<Reading>({CommandKey(scan::slash, '/')}, has_text, find_text,
                     "the next line holding a text, at the top"),
    command<Reading>({CommandKey(scan::n, 'n')}, has_text, find_next, "the next line holding the text searched last"),
    command<Reading>({CommandKey(scan::n, 'N')}, has_text, find_previous,
                     "the line before holding the text searched last"),
    labelled(" View", command<Reading>({scan::f6, scan::v}, nullptr, viewer, "hand the message to viewer.bat")),
    labelled("  Dos", command<Reading>({scan::f10, scan::d}, nullptr, shell, "a shell; leave it with exit")),
    labelled(" Edit", command<Reading>({scan::f7, scan::e}, nullptr, editor_on_log,
                                       "open the log in editor.bat, at the message")),
    labelled("Write", command<Reading>({scan::f8, scan::w}, nullptr, editor_on_copy,
                                       "open a copy of the message in editor.bat")),
    command<Reading>({{scan::slash, '?'}, scan::h}, nullptr, help, "this help"),
};

// The help comes and goes over the text, which it gives back as it was.
ReaderStep help(Reading&) {
  show_help("VELDIS  Keys of the reader", sheet_of(kReaderCommands), nullptr, 0);
  return ReaderStep::stay;
}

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
  for (;;) {
    r.follow_size();
    if (r.line_count >= 0) memory::note_shown(view);
    const KeyWord key = read_key();
    if (r.note_shown) {
      close_prompt_line();
      r.note_shown = false;
    }
    // The program ending (Q on a terminal too small for any screen): the
    // reader ends, and the list with it.
    if (key == keys::quit) {
      r.result = ReadEnd::quit;
      break;
    }
    const std::optional<ReaderStep> step = run_command(kReaderCommands, key, r);
    if (!step) continue;
    if (*step == ReaderStep::done) break;
    show(r, *step);
  }
  return r.result;
}
