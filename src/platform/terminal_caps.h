// The terminal's capability strings and numbers, as its terminfo entry gives
// them (setupterm and tigetstr of ncurses' terminfo library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The strings that screen updates use, looked up once when the terminal is
// taken over (terminfo's lookup by name is slow for every key).
enum class Cap : uint8_t {
  bel, civis, clear, cnorm, cr, csr, cud1, cuf, cuf1, cup, cuu1, el, flash, hpa, ind, indn, rev, ri, setab, setaf,
  sgr0, smcup, smkx, count
};

// A capability with numbers as the terminal takes it (tiparm's result),
// kept: the same cursor moves, regions and colours come back on every key.
// A slot is overwritten by another string that falls on it.
struct ParamSlot {
  int16_t a = 0, b = 0;
  uint8_t cap = 0xFF;  // none yet
  uint8_t len = 0;
  char text[26] = {};
};
constexpr int kParamSlots = 256;

struct TerminalCaps {
  const char* strings[static_cast<int>(Cap::count)] = {};  // null: the terminal has none
  bool xenl = false;  // the cursor waits on the last column after it is written
  int colors = 0;     // colours the terminal has
  ParamSlot params[kParamSlots];
};

// Reads the description of the terminal TERM names (setupterm, for the
// terminal on fd), the one that every lookup below answers from; false when
// there is none to read, or it is not one a screen can be drawn on.
bool read_description(int fd);
// Gives the description read up; lookups then find nothing.
void forget_description();

// Looks the strings up for the terminal set up now; forgets the kept
// parameter strings.
void load_caps(TerminalCaps& caps);
inline const char* cap(const TerminalCaps& caps, Cap c) { return caps.strings[static_cast<int>(c)]; }
// tiparm's result for c with a and b, null when the terminal has no c; valid
// until the next call.
const char* cap_param(TerminalCaps& caps, Cap c, int a, int b = 0);

// A string capability by its terminfo name, null when the terminal has none.
const char* terminal_string(const char* name);
// A number capability by its terminfo name; negative when the terminal has none.
int terminal_number(const char* name);
// Whether the terminal keeps the user's screen apart from the program's
// (smcup and rmcup), so that leaving the program brings the user's back.
bool has_alternate_screen();

// Appends a terminal string without the delays terminfo may give it ("$<5>");
// nothing when it does not fit whole into out's size bytes.
void append_plain(char* out, size_t size, size_t& len, const char* text);
// The same for the capability of that name; nothing when the terminal has none.
void append_cap(char* out, size_t size, size_t& len, const char* name);

}  // namespace platform
