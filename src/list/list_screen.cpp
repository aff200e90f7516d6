#include "list/list_screen.h"

#include "frame/console.h"
#include "frame/log_view.h"
#include "log/open_log.h"
#include "log/text_loader.h"

// The list screen is not drawn yet: a view cycle opens the log and waits for Q.
int16_t browse_log(LogView& view) {
  if (open_log(view) != 0) return 1;
  for (;;) {
    KeyWord key = read_key();
    if (scan_of(key) == scan::q) break;
  }
  close_log(view);
  clear_screen();
  return 0;
}

int16_t draw_list(LogView&) { return 0; }
int16_t turn_page(LogView&, int) { return -1; }
