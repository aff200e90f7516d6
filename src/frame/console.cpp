#include "frame/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/texts.h"
#include "platform/charset.h"
#include "platform/grid_console.h"

// Function-key tables cross to the platform as bare pointers without a length, so both sides must
// agree on their sizes at compile time.
static_assert(kScreenColumns == platform::kColumns && kFkeyTableBytes == platform::kFkeyBytes &&
              kFkeyEntryBytes == platform::kFkeyEntry);

uint8_t saved_fkeys[kFkeyTableBytes];

void clear_screen() { platform::console().clear(); }
void move_to(int column, int row) { platform::console().move_to(column, row); }
void set_color(int color) { platform::console().set_color(color); }
void set_attr(int word) { platform::console().set_attr(word); }
void set_wrap(int on) { platform::console().set_wrap(on != 0); }
void insert_line() { platform::console().insert_line(); }
void set_cursor(int visible) { platform::console().set_cursor(visible != 0); }
KeyWord read_key() { return platform::console().read_key(); }
KeyWord key_ready() { return platform::console().key_ready(); }
int shift_state() { return platform::console().shift_state(); }
void flush_keys() { platform::console().flush_keys(); }
void show_screen() { platform::console().show(); }
void get_fkeys(uint8_t* table) { platform::console().get_fkeys(table); }
void set_fkeys(const uint8_t* table) { platform::console().set_fkeys(table); }
void set_fkey(int n, const char* text) { platform::console().set_fkey(n, text); }
int console_rows() { return platform::console().rows(); }
void alert() { platform::console().alert(); }
long long clock_ms() { return platform::console().now_ms(); }
// The platform counts the prompt's cursor from 0: column 1 here is 0 there.
void open_prompt_line(const char* text, int cursor_column) {
  platform::console().open_prompt_line(text, std::strlen(text), cursor_column - 1);
}
void close_prompt_line() { platform::console().close_prompt_line(); }

int typed_char(char out[2]) {
  uint32_t ch = platform::console().key_char();
  if (ch == 0) return 0;
  int n = platform::unicode_to_sjis(ch, out);
  // A failed conversion becomes -1, since 0 already means that the key carried no character.
  return n > 0 ? n : -1;
}

namespace {
platform::Screen saved_text;
}  // namespace

void save_screen() { platform::console().save_text(saved_text); }
void restore_screen() { platform::console().restore_text(saved_text); }

void print(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had; what was stored ends at 1023
  // bytes, and no more may be written.
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  platform::console().write(text, static_cast<size_t>(n));
}

bool console_begin() {
  char why[256] = "";
  if (platform::console().begin(why, sizeof why)) return true;
  report_error(why);
  return false;
}

void console_end() { platform::console().end(); }

void report_error(const char* text) { platform::console().report(text, std::strlen(text)); }

// Returns to its caller, which has to end the program itself.
void print_banner_message(const char* message) {
  clear_screen();
  report_error(text::kBanner);
  report_error(message);
}

// The keys and cursor are restored before console_end, while the console still has the terminal;
// console_end must run before exit, as the message is held until the terminal is given back.
void out_of_memory() {
  report_error(text::kNoMemoryMessage);
  set_fkeys(saved_fkeys);
  set_cursor(1);
  console_end();
  std::exit(1);
}

bool is_lead_byte(uint8_t b) { return platform::is_lead_byte(b); }
size_t file_name_to_sjis(const char* name, char* out, size_t size) {
  return platform::file_name_to_sjis(name, out, size);
}
