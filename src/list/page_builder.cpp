#include "list/page_builder.h"

#include "frame/log_view.h"

// Not built yet: the page is empty.
int16_t build_page(LogView& view) {
  view.page_numbers[0] = -1;
  return 0;
}
