#include "frame/help_screen.h"

#include <cstdio>
#include <cstring>

#include "frame/console.h"

namespace {

constexpr int kMaxHelpLines = 64;
constexpr int kKeysWidth = 26;
constexpr char kFooter[] = "PageDown/Space: next page   PageUp: previous page   any other key: back";
// The footer of a help that fits on one page, where nothing pages.
constexpr char kOnePageFooter[] = "Esc or Enter: back   More in the README and in \"man veldis\"";

struct HelpPages {
  int page = 0;
  int pages = 1;
};

void next_page(HelpPages& h) {
  if (h.page + 1 < h.pages) ++h.page;
}
void previous_page(HelpPages& h) {
  if (h.page > 0) --h.page;
}

// The help screen's own command table: any key not in it returns.
constexpr Command<HelpPages> kHelpCommands[] = {
    command<HelpPages>({scan::roll_up, scan::space}, nullptr, next_page, "next page of the help"),
    command<HelpPages>({scan::roll_down}, nullptr, previous_page, "previous page of the help"),
};

}  // namespace

CommandSheet help_commands() { return sheet_of(kHelpCommands); }

void help_row(const CommandInfo& info, char* out, size_t size) {
  char keys[64];
  keys_text(info, keys, sizeof keys);
  std::snprintf(out, size, " %-*s %s", kKeysWidth, keys, info.help);
}

size_t help_line(const CommandSheet& sheet, size_t k, char* out, size_t size) {
  const CommandInfo& info = sheet[k];
  if (info.pair_help == nullptr || k + 1 >= sheet.count) {
    help_row(info, out, size);
    return 1;
  }
  char first[64];
  char second[64];
  keys_text(info, first, sizeof first);
  keys_text(sheet[k + 1], second, sizeof second);
  char keys[2 * sizeof first + 4];
  std::snprintf(keys, sizeof keys, "%s / %s", first, second);
  std::snprintf(out, size, " %-*s %s", kKeysWidth, keys, info.pair_help);
  return 2;
}

void show_help(const char* title, const CommandSheet& sheet, const char* const* extra, int extra_count) {
  static char lines[kMaxHelpLines][kScreenColumns + 1];
  int count = 0;
  for (size_t k = 0; k < sheet.count && count < kMaxHelpLines;) k += help_line(sheet, k, lines[count++], sizeof lines[0]);
  // The extra lines stand apart from the keys by a blank line, unless that
  // line would take the help onto one page more.
  const int extra_at = count;
  if (extra_count > 0 && count < kMaxHelpLines) lines[count++][0] = 0;
  for (int k = 0; k < extra_count && count < kMaxHelpLines; ++k) {
    std::snprintf(lines[count++], sizeof lines[0], " %s", extra[k]);
  }
  const bool has_blank = extra_count > 0 && extra_at < count;
  int shown = count;  // lines shown: the blank line left out where it costs a page
  auto line = [&](int k) -> const char* { return lines[shown < count && k >= extra_at ? k + 1 : k]; };

  save_screen();
  HelpPages h;
  int rows = 0;
  int per_page = 1;
  // Paged for the console's rows; after a size change the page that holds
  // the first line shown before.
  auto lay_out = [&] {
    const int first = h.page * per_page;
    rows = console_rows();
    per_page = rows > 2 ? rows - 2 : 1;
    shown = count;
    if (has_blank && (count - 1 + per_page - 1) / per_page < (count + per_page - 1) / per_page) shown = count - 1;
    h.pages = (shown + per_page - 1) / per_page;
    if (h.pages < 1) h.pages = 1;
    h.page = first / per_page;
    if (h.page >= h.pages) h.page = h.pages - 1;
  };
  lay_out();
  // Long lines are cut at the right edge rather than run onto the next row.
  set_wrap(0);
  for (;;) {
    set_attr(0);
    set_color(15);
    clear_screen();
    move_to(1, 1);
    print("%s", title);
    if (h.pages > 1) {
      move_to(69, 1);
      print("Page:%d/%d", h.page + 1, h.pages);
    }
    set_color(7);
    for (int r = 0; r < per_page; ++r) {
      const int k = h.page * per_page + r;
      if (k >= shown) break;
      move_to(1, r + 2);
      print("%s", line(k));
    }
    if (rows >= 2) {
      set_color(6);
      move_to(1, rows);
      print("%s", h.pages > 1 ? kFooter : kOnePageFooter);
    }
    const KeyWord key = read_key();
    // A size change is no key that returns: the help is laid out again.
    if (scan_of(key) == scan::resize) {
      lay_out();
      continue;
    }
    if (!run_command(kHelpCommands, key, h)) break;
  }
  set_wrap(1);
  restore_screen();
}
