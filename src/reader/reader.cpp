#include "reader/reader.h"

#include "external/handoff.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/log_format.h"
#include "platform/text_stream.h"
#include "reader/navigation.h"
#include "settings/settings.h"

namespace {

// The reader's own state for one call: the buffer shown on row 1 and the
// line count of the loaded message (-1 after a refused load).
struct Reading {
  LogView& view;
  int per_page;  // L: the screen shows L + 1 lines, row L + 2 stays blank
  int top = 0;
  int line_count = -1;

  bool more_below() const { return top + per_page + 1 < line_count; }

  // One line further down: the text area moves up by a row (a line break on
  // its last row) and only the line that comes into view is printed.
  void step_forward() {
    ++top;
    move_to(1, per_page + 2);
    print("\r\n");
    move_to(1, per_page + 1);
    print("%s", view.lines[top + per_page]);
  }

  // One line back up: a blank row is inserted at the top for the line that
  // comes into view, and the row pushed onto the last row is blanked again.
  void step_back() {
    --top;
    move_to(1, 1);
    insert_line();
    print("%s", view.lines[top]);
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
    set_color(settings.txt_color);
    for (int n = 0; n < per_page + 1 && more_below(); ++n) step_forward();
  }

  void glide_back() {
    set_color(settings.txt_color);
    for (int n = 0; n < per_page + 1 && top > 0; ++n) step_back();
  }

  // f·1 and f·2: the jump, then the history top loaded and drawn again.
  void jump(int mode) {
    line_count = goto_message(view, mode, 0);
    if (line_count != 0) line_count = goto_message(view, 3, 0);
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
      int i = view.cur_page * per_page + view.cur_row;
      if (i < view.last_index) ++i;
      view.cur_page = static_cast<int16_t>(i / per_page);
      view.cur_row = static_cast<int16_t>(i % per_page);
    }
    --view.history_depth;
    line_count = goto_message(view, 0, 0);
    top = 0;
  }

  // ESC: back to the message read before; false when there is none.
  bool go_back() {
    if (view.history_depth <= 1) return false;
    --view.history_depth;
    line_count = goto_message(view, 3, 0);
    top = 0;
    return true;
  }

  // RETURN: the list position of the message read last, 0; or 1 when the
  // filtered list does not hold it.
  int16_t leave() {
    if (view.history_depth < 1) return 1;
    const int t = view.history[view.history_depth];
    if (get_filtered(view) == 1) {
      char header[kLineBytes];
      text_seek(view.log, view.all_offsets[t]);
      text_read(view.log, header, 80);
      if (find_plain(header, view.filter_id) == nullptr) return 1;
      for (int k = 0; k <= view.last_index; ++k) {
        if (view.numbers[k] == view.all_numbers[t]) {
          view.cur_page = static_cast<int16_t>(k / per_page);
          view.cur_row = static_cast<int16_t>(k % per_page);
          return 0;
        }
      }
      return 1;
    }
    view.cur_page = static_cast<int16_t>(t / per_page);
    view.cur_row = static_cast<int16_t>(t % per_page);
    return 0;
  }
};

bool shift_held() { return (shift_state() & 1) != 0; }

}  // namespace

int16_t read_messages(LogView& view, int mode) {
  if (mode < 0 || mode > 3) return 1;
  Reading r{view, lines_per_page};
  r.line_count = goto_message(view, 0, mode);
  if (r.line_count < 0) return 1;  // nothing under the list cursor to read

  switch (mode) {
    case 1:
      view_message(view);
      return 0;
    case 2:
      if (edit_log(view) != 0) {
        view.reopen = 1;
        return -99;
      }
      return 0;
    case 3:
      if (edit_message_copy(view) != 0) {
        view.reopen = 1;
        return -99;
      }
      return 0;
    default:
      break;
  }

  set_fkey_labels(1);
  r.top = 0;
  for (;;) {
    switch (scan_of(read_key())) {
      case scan::space:
      case scan::roll_up:
        if (shift_held()) {
          r.glide_forward();
        } else {
          r.page_forward();
        }
        break;
      case scan::roll_down:
        if (shift_held()) {
          r.glide_back();
        } else {
          r.page_back();
        }
        break;
      case scan::up:
        if (r.top != 0) {
          set_color(settings.txt_color);
          r.step_back();
        }
        break;
      case scan::down:
        if (r.more_below()) {
          set_color(settings.txt_color);
          r.step_forward();
        }
        break;
      case scan::right:
        r.step_list(-1);
        break;
      case scan::left:
        r.step_list(+1);
        break;
      case scan::f2:
      case scan::c:
        r.jump(2);
        break;
      case scan::f1:
      case scan::b:
        r.jump(1);
        break;
      case scan::enter:
        return r.leave();
      case scan::esc:
        if (!r.go_back()) return 1;
        break;
      case scan::f6:
      case scan::v:
        view_message(view);
        draw_text(view, r.top);
        break;
      case scan::f10:
      case scan::d:
        run_shell(view);
        draw_text(view, r.top);
        break;
      case scan::f7:
      case scan::e:
        if (edit_log(view) != 0) {
          view.reopen = 1;
          return -99;
        }
        draw_text(view, r.top);
        break;
      case scan::f8:
      case scan::w:
        if (edit_message_copy(view) != 0) {
          view.reopen = 1;
          return -99;
        }
        draw_text(view, r.top);
        break;
      default:
        break;
    }
  }
}
