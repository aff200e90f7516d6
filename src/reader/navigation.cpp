#include "reader/navigation.h"

#include <cstdio>

#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"
#include "log/log_format.h"
#include "log/text_loader.h"
#include "platform/text_stream.h"
#include "search/search_screen.h"

namespace {

constexpr int kMarkerLines = 3;  // buffers searched for the comment marker
constexpr int kLinkLines = 5;    // buffers searched for the comment link

// The first of the loaded message's first `count` lines that holds marker, or
// null. The search stops at the sentinel: the buffers after it still hold an
// earlier, longer message, and a marker there belongs to that message.
const char* find_marker_line(const LogView& view, const char* marker, int count) {
  for (int k = 0; k < count && k < kLineSlots; ++k) {
    const char* line = view.lines[k];
    if (find_plain(line, kEndSentinel) != nullptr) return nullptr;
    if (find_plain(line, marker) != nullptr) return line;
  }
  return nullptr;
}

// The first full-list index with this message number, or -1.
int find_full_index(const LogView& view, int16_t number) {
  for (int k = 0; k <= view.all_last_index; ++k) {
    if (view.all_numbers[k] == number) return k;
  }
  return -1;
}

void push(LogView& view, int full_index) {
  ++view.history_depth;
  view.history[view.history_depth] = static_cast<int16_t>(full_index);
}

}  // namespace

int16_t goto_message(LogView& view, GotoTarget target, GotoShow show) {
  if (view.history_depth >= kHistoryMax) return -1;

  switch (target) {
    case GotoTarget::list_cursor: {
      const int i = cursor_index(view);
      if (i < 0 || i > view.last_index) return -1;
      // The current list is drawn from the full list, so the number is there;
      // should it not be, the last entry is taken.
      const int16_t number = view.numbers[i];
      int k = 0;
      while (k < view.all_last_index && view.all_numbers[k] != number) ++k;
      push(view, k);
      break;
    }
    case GotoTarget::base_note: {
      const char* line = find_marker_line(view, kMarkComment, kMarkerLines);
      if (line == nullptr) return -1;  // a base note: nothing to follow
      const int k = find_full_index(view, number_at_sixth_byte(line));
      if (k < 0) {
        show_not_found(text::kBaseNoteName);
        return -1;
      }
      push(view, k);
      break;
    }
    case GotoTarget::comment: {
      const char* line = find_marker_line(view, kMarkCommentLink, kLinkLines);
      if (line == nullptr) return goto_message(view, GotoTarget::base_note, show);
      const int k = find_full_index(view, number_at_sixth_byte(line));
      if (k < 0) {
        show_not_found(text::kCommentName);
        return -1;
      }
      push(view, k);
      break;
    }
    case GotoTarget::history_top:
      // Without a top there is nothing to load again.
      if (view.history_depth < 1) return -1;
      break;
  }

  text_seek(view.log, view.all_offsets[view.history[view.history_depth]]);
  const int16_t line_count = load_message_text(view);
  if (show == GotoShow::drawn) draw_text(view, 0);
  return line_count;
}

void draw_text(LogView& view, int first) {
  set_color(view.settings.txt_color);
  clear_screen();
  if (first < 0) return;
  // The lines the reader shows (shown_lines_end): the line right before the
  // sentinel is not drawn. A message that filled every buffer has no
  // sentinel: its last buffer is drawn, and nothing past the last buffer is
  // looked at.
  const int end = shown_lines_end(view, first, view.lines_per_page + 1);
  for (int i = 0; first + i < end; ++i) {
    const int k = first + i;
    move_to(1, i + 1);
    print("%s", view.lines[k]);
    search::mark_matches(view, view.lines[k], i + 1);
  }
}

void show_not_found(const char* what) {
  char notice[80];
  std::snprintf(notice, sizeof notice, text::kNotFoundFormat, what);
  show_notice(26, notice);
}
