#include "log/text_loader.h"

#include <cstring>

#include "frame/log_view.h"
#include "log/log_format.h"

int16_t load_message_text(LogView& view) {
  int boundaries = 0;
  int n = 0;
  while (n < kLineSlots) {
    char* slot = view.lines[n];
    text_read(view.log, slot, 80);
    // The end of the file ends the message; a last line without a line feed
    // is not kept.
    if (text_eof(view.log)) {
      std::strcpy(slot, kEndSentinel);
      return static_cast<int16_t>(n);
    }
    if (is_pager_prompt(slot)) continue;
    char* lf = std::strchr(slot, '\n');
    if (lf != nullptr) *lf = 0;
    if (is_boundary_line(slot)) ++boundaries;
    if (boundaries == 2) {
      std::strcpy(slot, kEndSentinel);
      return static_cast<int16_t>(n);
    }
    ++n;
  }
  return static_cast<int16_t>(n);
}

bool slot_is_end(const LogView& view, int k) {
  return k >= 0 && k < kLineSlots && find_plain(view.lines[k], kEndSentinel) != nullptr;
}

int16_t close_log(LogView& view) {
  text_close(view.log);
  return 0;
}
