// The search prompt on the bottom row: "/" and the text typed so far.
//
// The text is kept in Shift_JIS, at most 60 bytes. A typed character comes
// from the terminal's character set and is converted; one without a Shift_JIS
// form, a control character, and one that would not fit are refused with a
// short beep or flash. Backspace takes back the last whole character, Ctrl-U
// clears the text, ESC closes the prompt, RETURN ends it.
#pragma once

#include <cstdint>

#include "platform/keys.h"
#include "search/matcher.h"

namespace search {

struct PromptText {
  char bytes[kMaxTextBytes + 1] = {};
  int len = 0;
};

enum class PromptStep { typed, refused, closed, entered, ignored };

// One key applied to the text: the key word and the Shift_JIS form of its
// character (sjis_len bytes; 0 when it carried none, -1 when it has no form).
PromptStep prompt_key(PromptText& text, KeyWord key, const char* sjis, int sjis_len);

// The screen under the prompt laying itself out again after the terminal's
// size changed while the prompt is open (the prompt then stands on the new
// bottom row, its text kept).
struct Relayout {
  void (*lay_out)(void* context) = nullptr;
  void* context = nullptr;
};

// Runs the prompt on the console until ESC or RETURN; true on RETURN, with
// the text typed (possibly empty). The labels come back when it closes.
bool run_prompt(PromptText& text, const Relayout& relayout = Relayout{});

}  // namespace search
