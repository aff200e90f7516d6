#include "search/search_screen.h"

#include <cstdio>
#include <cstring>

#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"
#include "search/narrow.h"
#include "search/prompt.h"

namespace search {

namespace {

constexpr long long kShowProgressAfterMs = 100;
constexpr int kNoticeColumn = 26;
constexpr int kMaxSpans = 40;

// Marks of the current list's entries, kept for the whole run.
uint8_t keep[kMaxEntries];

// The prompt's text, or the last text for RETURN alone; false when there is
// none (ESC, or RETURN alone before any search).
bool ask(LogView& view, const Relayout& relayout) {
  PromptText t;
  if (!run_prompt(t, relayout)) return false;
  // The stored text is replaced only when something was typed, so RETURN alone finds the last one
  // still there. The extra byte copies the closing zero.
  if (t.len > 0) std::memcpy(view.search_text, t.bytes, static_cast<size_t>(t.len) + 1);
  return view.search_text[0] != 0;
}

// 「text」が見つかりません。
void not_found(const char* text) {
  char notice[kMaxTextBytes + 40];
  char quoted[kMaxTextBytes + 8];
  std::snprintf(quoted, sizeof quoted, "%s%s%s", text::kOpenQuote, text, text::kCloseQuote);
  std::snprintf(notice, sizeof notice, text::kNotFoundFormat, quoted);
  const int len = static_cast<int>(std::strlen(notice));
  // The notice starts in column 26 only if its last byte still fits the screen: 55 bytes would end
  // in column 80, as 26 + 55 - 1.
  show_notice(kNoticeColumn + len - 1 <= kScreenColumns ? kNoticeColumn : 0, notice);
}

// While the log is searched: after a moment a line with the share done, and
// ESC stops it.
struct Progress {
  long long start;
  const char* text;
};

// "/", the text, two blanks and the share, on the one row (out holds
// kScreenColumns bytes and the zero): a text too long for it is cut after
// a whole character and marked, so that the share stays whole. Returns the
// bytes stored.
int prompt_with_share(const char* text, const char* share, char* out) {
  const int text_len = static_cast<int>(std::strlen(text));
  const int share_len = static_cast<int>(std::strlen(share));
  const int room = kScreenColumns - 3 - share_len;  // for the text
  if (text_len <= room) return std::snprintf(out, kScreenColumns + 1, "/%s  %s", text, share);
  const int mark_len = static_cast<int>(sizeof text::kCutMark - 1);
  int kept = 0;
  for (;;) {
    const bool pair = is_lead_byte(static_cast<uint8_t>(text[kept])) && kept + 1 < text_len;
    const int next = kept + (pair ? 2 : 1);
    if (next + mark_len > room) break;
    kept = next;
  }
  return std::snprintf(out, kScreenColumns + 1, "/%.*s%s  %s", kept, text, text::kCutMark, share);
}

bool poll(void* context, int done, int total) {
  auto* p = static_cast<Progress*>(context);
  const KeyWord key = key_ready();
  if (key == keys::esc || key == keys::quit) {
    read_key();
    return false;
  }
  if (clock_ms() - p->start >= kShowProgressAfterMs) {
    char share[48];
    std::snprintf(share, sizeof share, text::kSearchingFormat, total > 0 ? done * 100 / total : 0);
    char line[kScreenColumns + 1];
    const int len = prompt_with_share(p->text, share, line);
    open_prompt_line(line, len + 1);
  }
  return true;
}

}  // namespace

ListSearch search_list(LogView& view, const Relayout& relayout) {
  if (view.last_index < 0 || !ask(view, relayout)) return ListSearch::unchanged;
  Needle needle;
  compile_needle(view.search_text, std::strlen(view.search_text), needle);
  Progress progress{clock_ms(), view.search_text};
  SearchWatch watch;
  watch.poll = poll;
  watch.context = &progress;
  const int count = mark_matching_entries(view, needle, keep, watch);
  close_prompt_line();
  if (count < 0) return ListSearch::unchanged;
  if (count == 0) {
    not_found(view.search_text);
    return ListSearch::redraw;
  }
  int cursor = cursor_index(view);
  if (cursor < 0) cursor = 0;
  // The cursor's message when it holds the text, else the first after it
  // that does, else the first.
  int target = -1;
  int kept = 0;
  for (int i = 0; i <= view.last_index; ++i) {
    if (keep[i] == 0) continue;
    if (i >= cursor && target < 0) target = kept;
    ++kept;
  }
  if (target < 0) target = 0;
  keep_marked_entries(view, keep);
  set_filtered(view, 1);
  view.narrowed = 1;
  view.search_on = 1;
  set_cursor_index(view, target);
  return ListSearch::narrowed;
}

bool search_reader(LogView& view, int& top, int line_count, const Relayout& relayout) {
  if (!ask(view, relayout)) return false;
  // Set before the search, so the highlight is on even when no line below matches.
  view.search_on = 1;
  Needle needle;
  compile_needle(view.search_text, std::strlen(view.search_text), needle, false);
  // Starting below the top line lets a repeated search step on to the next match. top is read only
  // after the prompt, since relayout may have moved it.
  const int k = find_line_from(view, needle, top + 1, line_count);
  if (k < 0) {
    not_found(view.search_text);
  } else {
    top = k;
  }
  return true;
}

void search_reader_again(LogView& view, int& top, int line_count, int direction) {
  if (!has_search_text(view)) return;
  view.search_on = 1;
  Needle needle;
  compile_needle(view.search_text, std::strlen(view.search_text), needle, false);
  const int k = direction < 0 ? find_line_before(view, needle, top, line_count) : find_line_from(view, needle, top + 1, line_count);
  if (k < 0) {
    not_found(view.search_text);
  } else {
    top = k;
  }
}

bool has_search_text(const LogView& view) { return view.search_text[0] != 0; }

void show_no_search_text() {
  open_prompt_line(text::kNoSearchTextYet, static_cast<int>(std::strlen(text::kNoSearchTextYet)) + 1);
}

int first_match_line(const LogView& view, int line_count) {
  if (view.search_on == 0 || view.search_text[0] == 0) return 0;
  Needle needle;
  compile_needle(view.search_text, std::strlen(view.search_text), needle, false);
  const int k = find_line_from(view, needle, 0, line_count);
  return k > 0 ? k : 0;
}

void mark_matches(const LogView& view, const char* line, int row) {
  if (view.search_on == 0 || view.search_text[0] == 0) return;
  Needle needle;
  compile_needle(view.search_text, std::strlen(view.search_text), needle, false);
  MatchSpan spans[kMaxSpans];
  const int count = find_all_in_line(needle, line, strnlen(line, kLineBytes), spans, kMaxSpans);
  if (count == 0) return;
  set_attr(0x200);
  set_color(view.settings.txt_color);
  for (int k = 0; k < count; ++k) {
    move_to(1 + spans[k].start, row);
    print("%.*s", static_cast<int>(spans[k].length), line + spans[k].start);
  }
  set_attr(0);
  set_color(view.settings.txt_color);
}

bool narrow_to_message(LogView& view, const char* text, int32_t offset) {
  const size_t len = strnlen(text, kMaxTextBytes);
  if (view.last_index < 0 || len == 0) return false;
  std::memcpy(view.search_text, text, len);
  view.search_text[len] = 0;
  Needle needle;
  compile_needle(view.search_text, len, needle);
  const int count = mark_matching_entries(view, needle, keep, SearchWatch{});
  if (count <= 0) return false;
  int target = 0;
  int kept = 0;
  for (int i = 0; i <= view.last_index; ++i) {
    if (keep[i] == 0) continue;
    if (view.offsets[i] == offset) target = kept;
    ++kept;
  }
  keep_marked_entries(view, keep);
  set_filtered(view, 1);
  view.narrowed = 1;
  view.search_on = 1;
  set_cursor_index(view, target);
  return true;
}

void show_not_found(const char* text) { not_found(text); }

void end_search(LogView& view) {
  // search_text is left alone, so RETURN alone at the next prompt can use it again.
  view.search_on = 0;
  view.narrowed = 0;
}

}  // namespace search
