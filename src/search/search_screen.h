// The search as the list and the reader offer it: "/" opens the prompt, and
// while a search text is set its matches are shown in reverse video.
#pragma once

#include "search/prompt.h"

struct LogView;

namespace search {

// "/" in the list: the prompt, then the current list narrowed to the
// messages that hold the text (RETURN alone: the text searched last), the
// cursor on its message when that holds it, else on the first match after it
// (else the first match). No match: a notice, and the list as it was; ESC at
// the prompt or during a long search leaves the list as it was. A size change
// while the prompt is open lays the list out again at once, with relayout.
enum class ListSearch { unchanged, redraw, narrowed };
// What the list must do afterwards: nothing, draw the page again (after the
// notice), or build and draw the narrowed list's page.
ListSearch search_list(LogView& view, const Relayout& relayout);

// "/" in the reader: the prompt, then the next line after the top line that
// holds the text brought to the top. None below: a notice, and the screen as
// it was. top is the buffer shown on row 1. True when the screen must be
// drawn again from top. relayout as for the list (it may move top).
bool search_reader(LogView& view, int& top, int line_count, const Relayout& relayout);

// n and N in the reader: the text searched last sought again without the
// prompt, in the lines after the top line (direction > 0) or before it
// (direction < 0), the nearest one holding it brought to the top; none there:
// the notice, and the screen as it was. Its matches are shown from then on.
// The screen must be drawn again afterwards. Nothing is done before a search.
void search_reader_again(LogView& view, int& top, int line_count, int direction);
// Whether a text was searched for yet (one that n and N repeat).
bool has_search_text(const LogView& view);
// The note on the bottom row, in place of the labels, that no text was
// searched for yet; closed with close_prompt_line.
void show_no_search_text();

// The first line of the loaded message that holds the search text, for a
// reading that begins while it is set: 0 when the match is in the header line,
// when there is none, or when no search is set.
int first_match_line(const LogView& view, int line_count);

// Shows the matches of the search text in line (drawn on row, from column
// 1) in reverse video, when a search is set. The colour stays txt_color.
void mark_matches(const LogView& view, const char* line, int row);

// The list narrowed to the messages that hold text, as "/" with that text
// would narrow it, the cursor on the message whose header line is at offset
// (else the first match); the text becomes the one searched last. False when
// no message holds it or the log could not be read (the list left whole).
bool narrow_to_message(LogView& view, const char* text, int32_t offset);

// The notice that no message holds text.
void show_not_found(const char* text);

// A in the list: the highlight ends and the list is whole again.
void end_search(LogView& view);

}  // namespace search
