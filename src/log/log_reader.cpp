#include "log/log_reader.h"

#include "frame/texts.h"

bool LogBlocks::refill() {
  if (at_end) return false;
  data[-1] = len > 0 ? data[len - 1] : 0;
  base += static_cast<int64_t>(len);
  cur = 0;
  const long got = text_read_at(log, base, data, next_read);
  ++reads;
  if (got < 0) {
    // A failed read ends the reading: nothing after it can be weighed.
    failed = true;
    at_end = true;
    len = 0;
    return false;
  }
  len = static_cast<size_t>(got);
  if (len < next_read) at_end = true;
  next_read = next_read * 2 > capacity ? capacity : next_read * 2;
  return len > 0;
}

bool MessageWalk::holds_pager_text(const char* text, size_t n) {
  return holds(text, n, text::kPagerMore, sizeof text::kPagerMore - 1) ||
         holds(text, n, text::kPagerEnd, sizeof text::kPagerEnd - 1);
}
