#include "app/progress_screen.h"

#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"

namespace {

constexpr int kCountColumn = 34;

const NoticeLine kProgressLines[] = {
    {20, 5, 15, text::kProgressTitle},
    {17, 15, 15, text::kProgressWait},
    {20, 17, 15, text::kProgressCount},
    {44, 17, 15, text::kProgressAbort},
};
constexpr int kProgressLineCount = 4;

void show_count(int row, int n) {
  set_color(15);
  move_to(kCountColumn, row);
  print("%4d  ", n);
}

void counted(void* context, int entries) {
  show_count(static_cast<ProgressScreen*>(context)->count_row, entries);
}

bool keep_going(void* context, int entries) {
  auto& screen = *static_cast<ProgressScreen*>(context);
  KeyWord key = key_ready();
  if (key == keys::esc || key == keys::quit) return false;
  if (scan_of(key) == scan::resize) {
    read_key();
    follow_page_height(screen.view);
    show_progress_screen(screen);
    if (entries > 0) show_count(screen.count_row, entries);
  }
  return true;
}

}  // namespace

void show_progress_screen(ProgressScreen& screen) {
  int rows[kProgressLineCount];
  draw_notice(kProgressLines, kProgressLineCount, rows);
  screen.count_row = rows[2];
}

ScanWatch progress_watch(ProgressScreen& screen) {
  ScanWatch watch;
  watch.counted = counted;
  watch.keep_going = keep_going;
  watch.context = &screen;
  return watch;
}
