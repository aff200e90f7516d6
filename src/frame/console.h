// Console, keyboard and function-key operations used by every screen.
//
// Positions are 1-based column and row of the text area (80 columns, the rows
// above the function-key label row). Text is Shift_JIS; every byte takes one
// column, so a double-byte character covers two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"  // the key words: scan::, keys::, scan_of

constexpr int kScreenColumns = 80;
constexpr int kFkeyTableBytes = 386;  // ten 16-byte entries for f·1 … f·10, then unused
constexpr int kFkeyEntryBytes = 16;

void clear_screen();
void move_to(int column, int row);
void set_color(int color);
void set_attr(int word);  // 0 normal, 0x200 reverse video
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While off, output past column 80 is cut instead of continuing on the next row.
void set_wrap(int on);
void insert_line();
void set_cursor(int visible);
KeyWord read_key();
KeyWord key_ready();
int shift_state();
void flush_keys();
// Sends what was drawn to the terminal now; it is otherwise sent when a key is
// waited for.
void show_screen();
void get_fkeys(uint8_t* table);
void set_fkeys(const uint8_t* table);
void set_fkey(int n, const char* text);

// The user's function-key table, as the console had it when it was taken over.
extern uint8_t saved_fkeys[kFkeyTableBytes];

// The character typed with the key read last, in Shift_JIS, into out: its
// bytes (1 or 2), 0 when the key carried no character, -1 when the character
// has no Shift_JIS form.
int typed_char(char out[2]);
// A short beep or flash.
void alert();
// Milliseconds of a monotonic clock.
long long clock_ms();
// Shift_JIS text on the bottom row in place of the function-key labels, the
// cursor shown at the 1-based column; closing it brings the labels back.
void open_prompt_line(const char* text, int cursor_column);
void close_prompt_line();

// Rows of the text area.
int console_rows();
// The text area kept aside, and put back exactly as it was (one copy: a
// second save replaces the first).
void save_screen();
void restore_screen();

// Takes the terminal over (false with the reason reported when it cannot be
// used) and gives it back.
bool console_begin();
void console_end();
// Writes Shift_JIS text to the error stream (kept until the terminal is given
// back while it is taken over).
void report_error(const char* text);
// Clears the screen and writes the banner and the message to the error stream:
// the one way to report a condition that ends the program.
void print_banner_message(const char* message);
// The memory message alone, the user's function keys and cursor given back,
// and the program ended with exit code 1.
[[noreturn]] void out_of_memory();

// True for the first byte of a Shift_JIS double-byte character.
bool is_lead_byte(uint8_t b);
// A file name, as the file system holds it, in Shift_JIS for the screen (see
// platform/charset.h): the bytes stored in out, zero-terminated.
size_t file_name_to_sjis(const char* name, char* out, size_t size);
