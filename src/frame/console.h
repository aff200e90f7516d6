// Console, keyboard and function-key operations used by every screen.
//
// Positions are 1-based column and row of the text area (80 columns, the rows
// above the function-key label row). Text is Shift_JIS; every byte takes one
// column, so a double-byte character covers two.
#pragma once

#include <cstddef>
#include <cstdint>

using KeyWord = uint16_t;  // scan code in the high byte, character code in the low byte

namespace scan {
constexpr uint8_t esc = 0x00;
constexpr uint8_t q = 0x10;
constexpr uint8_t w = 0x11;
constexpr uint8_t e = 0x12;
constexpr uint8_t y = 0x15;
constexpr uint8_t i = 0x17;
constexpr uint8_t enter = 0x1C;  // RETURN
constexpr uint8_t a = 0x1D;
constexpr uint8_t d = 0x1F;
constexpr uint8_t c = 0x2B;
constexpr uint8_t v = 0x2C;
constexpr uint8_t b = 0x2D;
constexpr uint8_t n = 0x2E;
constexpr uint8_t m = 0x2F;
constexpr uint8_t space = 0x34;
constexpr uint8_t roll_up = 0x36;    // PageDown
constexpr uint8_t roll_down = 0x37;  // PageUp
constexpr uint8_t up = 0x3A;
constexpr uint8_t left = 0x3B;
constexpr uint8_t right = 0x3C;
constexpr uint8_t down = 0x3D;
constexpr uint8_t f1 = 0x62;
constexpr uint8_t f2 = 0x63;
constexpr uint8_t f3 = 0x64;
constexpr uint8_t f4 = 0x65;
constexpr uint8_t f5 = 0x66;
constexpr uint8_t f6 = 0x67;
constexpr uint8_t f7 = 0x68;
constexpr uint8_t f8 = 0x69;
constexpr uint8_t f9 = 0x6A;
constexpr uint8_t f10 = 0x6B;
constexpr uint8_t none = 0xFF;  // a key that no screen knows
}  // namespace scan

constexpr KeyWord kEscKey = 0x001B;
inline uint8_t scan_of(KeyWord key) { return static_cast<uint8_t>(key >> 8); }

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
void get_fkeys(uint8_t* table);
void set_fkeys(const uint8_t* table);
void set_fkey(int n, const char* text);

// Installs the labels of a screen: 0 list, 1 reader, -1 the set last installed.
void set_fkey_labels(int mode);

extern uint8_t saved_fkeys[kFkeyTableBytes];
extern const uint8_t* own_fkeys;
extern int16_t label_mode;

// Rows of the text area.
int console_rows();

// Takes the terminal over (false with the reason reported when it cannot be
// used) and gives it back.
bool console_begin();
void console_end();
// Around another program: the terminal handed over (the label row gone) and
// taken back (the screen repainted).
void console_hand_over();
void console_take_back();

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
