#include "search/prompt.h"

#include <cstring>

#include "frame/console.h"

namespace search {

namespace {

constexpr uint8_t kCtrlU = 0x15;

// The start of the last character: Shift_JIS is read from the front, a lead
// byte and the byte after it making one character.
int last_char_start(const PromptText& text) {
  int start = 0;
  for (int k = 0; k < text.len;) {
    start = k;
    // A trail byte can equal a plain letter, so the end alone can't tell where the last character
    // starts. For 82 A0 41, k goes 0, 2, 3 and start ends at 2. A lead byte with nothing after it
    // counts as one.
    k += is_lead_byte(static_cast<uint8_t>(text.bytes[k])) && k + 1 < text.len ? 2 : 1;
  }
  return start;
}

void show(const PromptText& text) {
  char line[kMaxTextBytes + 2];
  line[0] = '/';
  std::memcpy(line + 1, text.bytes, static_cast<size_t>(text.len));
  line[text.len + 1] = 0;
  // The count takes in the slash and the closing zero.
  open_prompt_line(line, text.len + 2);
}

}  // namespace

PromptStep prompt_key(PromptText& text, KeyWord key, const char* sjis, int sjis_len) {
  if (key == keys::esc || key == keys::quit) return PromptStep::closed;
  if (scan_of(key) == scan::enter) return PromptStep::entered;
  if (scan_of(key) == scan::bs) {
    if (text.len == 0) return PromptStep::ignored;
    text.len = last_char_start(text);
    text.bytes[text.len] = 0;
    return PromptStep::typed;
  }
  if (scan_of(key) == scan::none && char_of(key) == kCtrlU) {
    text.len = 0;
    text.bytes[0] = 0;
    return PromptStep::typed;
  }
  if (sjis_len == 0) return PromptStep::ignored;  // a key without a character
  if (sjis_len < 0 || sjis_len > 2) return PromptStep::refused;
  const auto first = static_cast<uint8_t>(sjis[0]);
  if (sjis_len == 1 && (first < 0x20 || first == 0x7F)) return PromptStep::refused;
  if (text.len + sjis_len > kMaxTextBytes) return PromptStep::refused;
  std::memcpy(text.bytes + text.len, sjis, static_cast<size_t>(sjis_len));
  text.len += sjis_len;
  text.bytes[text.len] = 0;
  return PromptStep::typed;
}

bool run_prompt(PromptText& text, const Relayout& relayout) {
  text = PromptText{};
  bool refused = false;
  for (;;) {
    show(text);
    KeyWord key = read_key();
    // Handled before prompt_key sees it; the next round draws the prompt again with its text kept.
    if (scan_of(key) == scan::resize) {
      if (relayout.lay_out != nullptr) relayout.lay_out(relayout.context);
      continue;
    }
    char sjis[2];
    int n = typed_char(sjis);
    PromptStep step = prompt_key(text, key, sjis, n);
    if (step == PromptStep::closed || step == PromptStep::entered) {
      close_prompt_line();
      return step == PromptStep::entered;
    }
    refused = refused || step == PromptStep::refused;
    // One beep for a paste that overran, not one per character refused.
    if (refused && key_ready() == 0) {
      alert();
      refused = false;
    }
  }
}

}  // namespace search
