#include "select/selector.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frame/commands.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "platform/dir_search.h"
#include "platform/system_services.h"
#include "search/prompt.h"

namespace {

constexpr int kMaxNames = 100;
// A slot holds a whole file name: it is what log_path receives, however long.
constexpr int kSlotBytes = 256;
constexpr int kColumnsPerName = 15;
constexpr int kNamesPerRow = 5;
constexpr int kFirstRow = 3;
// Shown in a cell: at most 14 columns, so a blank always parts two names; a
// name cut to fit ends in the mark.
constexpr int kShownColumns = kColumnsPerName - 1;
constexpr char kCutMark = '~';

int buffers_in_use = 0;

// The name table of one call: its 100 zero-filled buffers, owned by the table
// and given back (every buffer, then the table) on every way out of the
// selector.
class NameTable {
 public:
  bool make() {
    slots_.reset(new (std::nothrow) Slot[kMaxNames]);
    if (slots_ == nullptr) return false;
    for (int k = 0; k < kMaxNames; ++k) {
      slots_[k].name.reset(new (std::nothrow) char[kSlotBytes]());
      if (slots_[k].name == nullptr) out_of_memory();
      ++buffers_in_use;
    }
    return true;
  }
  const char* name(int k) const { return slots_[k].name.get(); }
  void put(int k, const char* name) {
    std::strncpy(slots_[k].name.get(), name, kSlotBytes - 1);
    slots_[k].name[kSlotBytes - 1] = 0;
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> name;
    ~Slot() {
      if (name != nullptr) --buffers_in_use;
    }
  };
  std::unique_ptr<Slot[]> slots_;
};

// The name as the grid shows it: in Shift_JIS, and cut with the mark when it
// is wider than its cell, never inside a double-byte character.
void shown_name(const char* name, char* out) {
  char text[kSlotBytes * 2];
  size_t n = file_name_to_sjis(name, text, sizeof text);
  if (n > static_cast<size_t>(kShownColumns)) {
    size_t keep = 0;
    while (keep < static_cast<size_t>(kShownColumns - 1)) {
      size_t width = is_lead_byte(static_cast<uint8_t>(text[keep])) && keep + 1 < n ? 2 : 1;
      if (keep + width > static_cast<size_t>(kShownColumns - 1)) break;
      keep += width;
    }
    text[keep] = kCutMark;
    text[keep + 1] = 0;
  }
  std::strcpy(out, text);
}

// The grid on the screen: five names a row from row 3 down to the last row.
// When the names need more rows than there are, the grid shows the rows from
// `first` on, scrolled by whole rows so that the highlight is always shown.
struct Grid {
  int count = 0;  // names in the table
  int shown = 1;  // rows of names on the screen
  int first = 0;  // the row of names on screen row 3

  int rows() const { return (count + kNamesPerRow - 1) / kNamesPerRow; }
  bool on_screen(int k) const { return k / kNamesPerRow >= first && k / kNamesPerRow < first + shown; }

  // Laid out for a screen of `screen_rows` text rows, `sel` on the screen,
  // and no rows left empty below the last name that a scroll back could fill.
  // True when the rows shown changed.
  bool fit(int screen_rows, int sel) {
    const int before_first = first;
    const int before_shown = shown;
    shown = screen_rows - kFirstRow + 1;
    if (shown < 1) shown = 1;
    const int row = sel / kNamesPerRow;
    if (row < first) first = row;
    if (row >= first + shown) first = row - shown + 1;
    if (first > rows() - shown) first = rows() - shown > 0 ? rows() - shown : 0;
    return first != before_first || shown != before_shown;
  }
};

void draw_name(const NameTable& table, const Grid& grid, int k) {
  if (!grid.on_screen(k)) return;
  char shown[kSlotBytes * 2];
  shown_name(table.name(k), shown);
  move_to((k % kNamesPerRow) * kColumnsPerName + 1, k / kNamesPerRow - grid.first + kFirstRow);
  print("%s", shown);
}

void draw_grid(const NameTable& table, const Grid& grid, const Settings& settings) {
  clear_screen();
  set_attr(0);
  set_color(settings.fil_color);
  for (int k = grid.first * kNamesPerRow; k < grid.count && grid.on_screen(k); ++k) draw_name(table, grid, k);
}

}  // namespace

namespace {

// What the selector must do after a command: its loop draws it.
enum class SelectStep : uint8_t {
  highlight,  // the highlight drawn (again) on the name chosen now
  grid,       // the grid drawn again, then the highlight
  done,       // the selector ends with Selection::result
};

// The selector's state while it reads keys.
struct Selection {
  LogView& view;
  const NameTable& table;
  int count;
  const PickerSearch* search = nullptr;
  int sel = 0;
  SelectEnd result = SelectEnd::none;
};

bool can_search(const Selection& s) { return s.search != nullptr && s.search->run != nullptr; }

bool not_first(const Selection& s) { return s.sel > 0; }
bool not_last(const Selection& s) { return s.sel < s.count - 1; }
bool row_above(const Selection& s) { return s.sel >= kNamesPerRow; }
bool row_below(const Selection& s) { return s.sel + kNamesPerRow <= s.count - 1; }
SelectStep move_by(Selection& s, int places) {
  s.sel += places;
  return SelectStep::highlight;
}
SelectStep previous_name(Selection& s) { return move_by(s, -1); }
SelectStep next_name(Selection& s) { return move_by(s, +1); }
SelectStep name_above(Selection& s) { return move_by(s, -kNamesPerRow); }
SelectStep name_below(Selection& s) { return move_by(s, kNamesPerRow); }
SelectStep leave(Selection& s) {
  s.result = SelectEnd::none;
  return SelectStep::done;
}
SelectStep choose(Selection& s) {
  std::strncpy(s.view.log_path, s.table.name(s.sel), sizeof s.view.log_path - 1);
  s.view.log_path[sizeof s.view.log_path - 1] = 0;
  s.result = SelectEnd::chosen;
  return SelectStep::done;
}

// "/": the prompt, then every log of the table searched; the grid as it was
// unless the search found something.
SelectStep search_logs(Selection& s) {
  search::PromptText text;
  if (!search::run_prompt(text) || text.len == 0) return SelectStep::grid;
  const char* slash = std::strrchr(s.view.file_spec, platform::kDirSeparator);
  const std::string folder =
      slash != nullptr ? std::string(s.view.file_spec, static_cast<size_t>(slash - s.view.file_spec) + 1) : "";
  std::vector<std::string> logs;
  logs.reserve(static_cast<size_t>(s.count));
  for (int k = 0; k < s.count; ++k) logs.push_back(folder + s.table.name(k));
  if (!s.search->run(s.search->context, logs, text.bytes)) return SelectStep::grid;
  s.result = SelectEnd::searched;
  return SelectStep::done;
}

SelectStep help(Selection& s);

constexpr Command<Selection, SelectStep> kSelectorCommands[] = {
    command<Selection>({scan::left}, not_first, previous_name, "the previous name"),
    command<Selection>({scan::right}, not_last, next_name, "the next name"),
    command<Selection>({scan::up}, row_above, name_above, "the name above"),
    command<Selection>({scan::down}, row_below, name_below, "the name below"),
    command<Selection>({scan::esc, scan::q}, nullptr, leave, "leave without a log"),
    command<Selection>({scan::enter}, nullptr, choose, "open the highlighted log"),
    command<Selection>({CommandKey(scan::slash, '/')}, can_search, search_logs,
                       "search every log listed for a text"),
    command<Selection>({{scan::slash, '?'}, scan::h}, nullptr, help, "this help"),
};

// The help gives the grid back as it was.
SelectStep help(Selection&) {
  show_help("VELDIS  Keys of the log chooser", sheet_of(kSelectorCommands), nullptr, 0);
  return SelectStep::highlight;
}

}  // namespace

CommandSheet selector_commands() { return sheet_of(kSelectorCommands); }

SelectEnd select_log(LogView& view, const PickerSearch* picker_search, SelectorPlace* place) {
  NameTable table;
  if (!table.make()) {
    print_banner_message(text::kNoMemoryMessage);
    return SelectEnd::none;
  }
  platform::DirSearch search;
  int count = 0;
  if (search.find_first(view.file_spec)) {
    while (count < kMaxNames) {
      const char* name = search.find_next();
      if (name == nullptr) break;
      table.put(count++, name);
    }
  }
  if (count == 0) return SelectEnd::no_match;

  Selection s{view, table, count, picker_search};
  Grid grid;
  grid.count = count;
  if (place != nullptr) {
    s.sel = place->highlighted < 0 ? 0 : place->highlighted < count ? place->highlighted : count - 1;
    grid.first = place->first_row > 0 ? place->first_row : 0;
  }
  grid.fit(console_rows(), s.sel);
  draw_grid(table, grid, view.settings);

  int prev = s.sel;
  for (;;) {
    // A size change (no key to the table) or a move off the rows shown lays
    // the grid out again, scrolled by rows to show the highlight.
    follow_page_height(view);
    if (grid.fit(console_rows(), s.sel)) draw_grid(table, grid, view.settings);
    set_attr(0);
    set_color(view.settings.fil_color);
    draw_name(table, grid, prev);
    set_attr(0x200);
    set_color(view.settings.sel_color);
    draw_name(table, grid, s.sel);
    prev = s.sel;
    // Any other key: the highlight is drawn again. The program ending (Q on a
    // terminal too small) leaves as Q does.
    const KeyWord key = read_key();
    if (key == keys::quit) {
      leave(s);
      break;
    }
    const std::optional<SelectStep> step = run_command(kSelectorCommands, key, s);
    if (step == SelectStep::done) break;
    if (step == SelectStep::grid) {
      grid.fit(console_rows(), s.sel);
      draw_grid(table, grid, view.settings);
    }
  }
  set_attr(0);
  if (place != nullptr) *place = SelectorPlace{s.sel, grid.first};
  return s.result;
}

int selector_buffers_in_use() { return buffers_in_use; }
