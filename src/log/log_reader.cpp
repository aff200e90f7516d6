#include "log/log_reader.h"

#include "frame/texts.h"

bool MessageWalk::holds_pager_text(const char* text, size_t n) {
  return holds(text, n, text::kPagerMore, sizeof text::kPagerMore - 1) ||
         holds(text, n, text::kPagerEnd, sizeof text::kPagerEnd - 1);
}
