#include "platform/terminal.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include <array>

#include "platform/charset.h"
#include "platform/keys.h"
#include "platform/process.h"

namespace platform {

namespace {

// The terminal's keys as PC-98 key words, in one table. A row names what the
// terminal sends: a curses key code (with a sequence to teach curses, for the
// modified keys in the xterm and rxvt styles that a terminfo entry may not
// name), a character typed, or the final byte and first number of a CSI
// sequence that curses did not know (number -1: any). A CSI sequence's
// modifier adds SHIFT. Anything else is a key that no screen knows.
struct TerminalKey {
  enum From : uint8_t { curses_key, character, csi } from;
  int code;
  int csi_number;
  const char* sequence;
  KeyWord key;
  bool shift;
};

constexpr TerminalKey curses_row(int code, KeyWord key, bool shift = false, const char* sequence = nullptr) {
  return {TerminalKey::curses_key, code, 0, sequence, key, shift};
}
constexpr TerminalKey char_row(int ch, KeyWord key, bool shift = false) {
  return {TerminalKey::character, ch, 0, nullptr, key, shift};
}
constexpr TerminalKey csi_row(int final_byte, int number, KeyWord key, bool shift = false) {
  return {TerminalKey::csi, final_byte, number, nullptr, key, shift};
}

constexpr int kFixedKeys = 45;
constexpr int kTerminalKeyCount = kFixedKeys + 52;  // and the letters in either case

constexpr std::array<TerminalKey, kTerminalKeyCount> make_terminal_keys() {
  std::array<TerminalKey, kTerminalKeyCount> t{};
  const TerminalKey fixed[kFixedKeys] = {
      curses_row(KEY_ENTER, keys::enter),
      curses_row(KEY_NPAGE, keys::roll_up),
      curses_row(KEY_PPAGE, keys::roll_down),
      curses_row(KEY_SNEXT, keys::roll_up, true, "\033[6;2~"),
      curses_row(KEY_SNEXT, keys::roll_up, true, "\033[6$"),
      curses_row(KEY_SPREVIOUS, keys::roll_down, true, "\033[5;2~"),
      curses_row(KEY_SPREVIOUS, keys::roll_down, true, "\033[5$"),
      curses_row(KEY_UP, keys::up),
      curses_row(KEY_DOWN, keys::down),
      curses_row(KEY_LEFT, keys::left),
      curses_row(KEY_RIGHT, keys::right),
      curses_row(KEY_SR, keys::up, true),
      curses_row(KEY_SF, keys::down, true),
      curses_row(KEY_SLEFT, keys::left, true),
      curses_row(KEY_SRIGHT, keys::right, true),
      curses_row(KEY_F(1), keys::fkey(1)),
      curses_row(KEY_F(2), keys::fkey(2)),
      curses_row(KEY_F(3), keys::fkey(3)),
      curses_row(KEY_F(4), keys::fkey(4)),
      curses_row(KEY_F(5), keys::fkey(5)),
      curses_row(KEY_F(6), keys::fkey(6)),
      curses_row(KEY_F(7), keys::fkey(7)),
      curses_row(KEY_F(8), keys::fkey(8)),
      curses_row(KEY_F(9), keys::fkey(9)),
      curses_row(KEY_F(10), keys::fkey(10)),
      curses_row(KEY_BACKSPACE, keys::backspace),
      char_row(0x7F, keys::backspace),
      char_row(0x08, keys::backspace),
      char_row('\r', keys::enter),
      char_row('\n', keys::enter),
      char_row(27, keys::esc),  // ESC with nothing after it: see decode_escape
      char_row(' ', keys::space),
      char_row('/', keys::slash),
      char_row('?', keys::question, true),
      csi_row('~', 6, keys::roll_up),
      csi_row('~', 5, keys::roll_down),
      csi_row('$', 6, keys::roll_up, true),
      csi_row('$', 5, keys::roll_down, true),
      csi_row('A', -1, keys::up),
      csi_row('B', -1, keys::down),
      csi_row('C', -1, keys::right),
      csi_row('D', -1, keys::left),
      // Alt with a key, or ESC before a function key: no PC-98 key.
      csi_row(0, -1, keys::unknown),
      // A key curses names that no row above maps.
      curses_row(0, keys::unknown),
      char_row(0, keys::unknown),
  };
  int n = 0;
  for (const TerminalKey& k : fixed) t[n++] = k;
  for (int c = 0; c < 26; ++c) {
    t[n++] = char_row('a' + c, keys::letter(static_cast<char>('a' + c)));
    t[n++] = char_row('A' + c, keys::letter(static_cast<char>('A' + c)), true);
  }
  return t;
}

constexpr std::array<TerminalKey, kTerminalKeyCount> kTerminalKeys = make_terminal_keys();

// The row for what the terminal sent, or null.
const TerminalKey* find_terminal_key(TerminalKey::From from, int code, int csi_number = 0) {
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.from == from && k.code == code && (from != TerminalKey::csi || k.csi_number == -1 || k.csi_number == csi_number))
      return &k;
  }
  return nullptr;
}

// Colour numbers 0 … 7 as curses colours, on black.
const short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kEscDelayMs = 25;
constexpr unsigned kPollEvery = 32;   // key_ready calls between looks at the clock
constexpr long kPollMs = 3;           // and at least this long between looks at the terminal
constexpr long kPresentMs = 40;       // and between screen updates while nobody reads keys
constexpr int kQueueSize = 64;
constexpr size_t kDeferredBytes = 8192;
constexpr size_t kRestoreBytes = 256;
constexpr size_t kInputBytes = 256;

// The terminal's size changed (SIGWINCH); the key read hears of it.
volatile sig_atomic_t size_changed = 0;
void on_size_change(int) { size_changed = 1; }

long monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The terminal's strings that screen updates use, looked up once when the
// terminal is taken over (terminfo's lookup by name is slow for every key).
enum class Cap : uint8_t {
  bel, civis, clear, cnorm, cr, csr, cud1, cuf, cuf1, cup, cuu1, el, flash, hpa, ind, indn, rev, ri, setab, setaf,
  sgr0, smcup, smkx, count
};
constexpr const char* kCapNames[] = {"bel", "civis", "clear", "cnorm", "cr",  "csr",   "cud1",  "cuf",
                                     "cuf1", "cup",  "cuu1",  "el",    "flash", "hpa", "ind",   "indn",
                                     "rev",  "ri",   "setab", "setaf", "sgr0", "smcup", "smkx"};
static_assert(sizeof kCapNames / sizeof kCapNames[0] == static_cast<size_t>(Cap::count));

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

// How a double-byte pair or a single byte shows, in the locale's bytes: found
// once per code and kept, as the conversion and the width lookup are slow.
struct Glyph {
  enum Kind : uint8_t { unknown, wide, narrow, none } kind = unknown;
  uint8_t len = 0;
  char bytes[6] = {};
};
// The pairs found last, by a hash of their code: a screen holds at most a few
// hundred different characters, so a small table keeps nearly all of them
// (a table of every pair would be 90 KiB, most of it touched by any Japanese
// text, for no faster screen).
struct PairSlot {
  uint16_t code = 0;  // lead << 8 | trail; 0: empty (no lead byte is 0)
  Glyph glyph;
};
constexpr unsigned kPairSlots = 2048;
inline unsigned pair_slot_of(uint16_t code) { return (code * 0x9E37u >> 5) & (kPairSlots - 1); }

struct QueuedKey {
  uint16_t key;
  bool shift;
  uint32_t ch = 0;  // the character typed, Unicode; 0 for a key without one
};

void on_fatal_signal(int sig);
void at_exit();

class TerminalConsole final : public Console {
 public:
  bool begin(char* why, size_t why_size) override;
  void end() override;
  void hand_over() override;
  void take_back() override;
  void report(const char* text, size_t n) override;
  uint16_t read_key() override;
  uint16_t key_ready() override;
  int shift_state() override { return shift_; }
  void flush_keys() override;
  // The screen sent, the processor is given up once: the terminal's side
  // of the pseudo-terminal then takes the screen at once, instead of waiting
  // behind the job that follows (up to a whole time slice, some 3 ms).
  void show() override {
    present();
    sched_yield();
  }
  void alert() override;

  // Gives the terminal back from a signal handler: only async-signal-safe calls.
  void restore_from_signal();
  // The terminal's input has ended for good (a hang-up, also one with SIGHUP
  // ignored under nohup): the program ends as on SIGHUP, with exit code 129.
  [[noreturn]] void input_gone();

 protected:
  void before_scroll() override;
  void before_insert_line(int row) override;

 private:
  void make_windows();
  void present();
  void send();
  const char* cap(Cap c) const { return caps_[static_cast<int>(c)]; }
  // tiparm's result for c with a and b, valid until the next call.
  const char* param(Cap c, int a, int b = 0);
  void load_caps();
  // The bytes of a character in the locale, '?' when it has none.
  void encode(Glyph& g, wchar_t uc) const;
  const Glyph& pair_glyph(uint8_t lead, uint8_t trail);
  void put(const char* text);
  void put_cap(const char* cap);
  void put_sgr(const char* seq);
  void move_cursor(int row, int col);
  void use_attr(uint8_t color, bool reverse);
  void plain_attr();
  void set_region(int top, int bottom);
  // Clears the whole terminal, the scroll region reset, and records every
  // cell as cleared.
  void clear_terminal();
  bool tail_settled(const Cell* want, const Cell* shown, bool valid, int limit) const;
  void clear_row(Cell* shown, bool& valid, int row);
  void diff_row(const Cell* want, Cell* shown, bool& valid, int row, int limit);
  void draw_run(const Cell* cells, Cell* shown, int row, int from, int to, int limit);
  void label_cells(Cell* out) const;
  // What the terminal shows and the state of its output, kept while two ways
  // of one update are compared.
  struct Record {
    Cell shown[kMaxTextRows][kColumns];
    bool valid[kMaxTextRows];
    Cell labels[kColumns];
    bool labels_valid;
    int row, col, color;
    bool reverse;
    int top, bottom;
    bool plain_short;
    size_t sgr_end;
    size_t out_len;
  };
  void draw_rows();
  // Only the rows the terminal shows are kept.
  void save_record(Record& r) const;
  void restore_record(const Record& r);
  void repaint();
  void resized();
  void draw_too_small();
  bool resize_queued() const;
  void set_program_modes();
  void note_restore_sequence();
  void write_deferred();
  // What the terminal sent, read by this console itself: all that waits in
  // one read(), decoded against the terminal's key sequences as curses knows
  // them, so a key costs one system call (curses reads byte by byte and asks
  // after each whether more has come). get_key answers as wget_wch does:
  // OK with a character, KEY_CODE_YES with a key code (KEY_RESIZE after a
  // size change), ERR when nothing came within timeout_ms (-1: no limit) or
  // the terminal is gone.
  int get_key(int timeout_ms, wint_t& ch);
  // Reads what waits (within timeout_ms, -1 without limit) after the bytes
  // kept: >0 bytes read, 0 none, -1 the end or an error, -2 a signal.
  int read_input(int timeout_ms);
  // The next byte, read now if none is kept; -1 when none waits.
  int next_byte_now();
  bool decode(int kind, wint_t ch, QueuedKey& out);
  bool decode_escape(QueuedKey& out);
  bool poll_key(bool wait);
  void push(QueuedKey k);

  const char* caps_[static_cast<int>(Cap::count)] = {};
  bool xenl_ = false;  // the cursor waits on the last column after it is written
  ParamSlot params_[kParamSlots];
  Glyph single_glyphs_[256];  // a single-byte cell as it shows
  Glyph question_, blank_;    // '?' and ' '
  Glyph odd_glyph_;           // a pair outside the table
  PairSlot pair_slots_[kPairSlots];
  SCREEN* term_ = nullptr;
  std::FILE* curses_out_ = nullptr;  // curses reads keys only; what it would send goes nowhere
  WINDOW* input_ = nullptr;          // a pad: reading keys never refreshes anything
  int lines_ = 0;                    // the terminal's size
  int cols_ = 0;
  int rows_shown_ = 0;
  int cols_shown_ = 0;
  // What the terminal shows, cell by cell, so that only what changed is sent;
  // a row not valid is unknown (after a clear by another program).
  Cell shown_[kMaxTextRows][kColumns];
  bool shown_valid_[kMaxTextRows] = {};
  Cell shown_labels_[kColumns];
  bool shown_labels_valid_ = false;
  bool starting_ = true;  // the next output first takes the terminal over
  int cur_row_ = -1;      // the cursor, -1 when unknown
  int cur_col_ = -1;
  int cur_color_ = -1;    // the attributes in force, -1 when unknown, -2 the terminal's own
  bool cur_reverse_ = false;
  int region_top_ = -1;   // the scroll region, -1 when unknown
  int region_bottom_ = -1;
  std::string plain_;     // sgr0 without a character set chosen, once the full one went out
  bool plain_short_ = false;
  size_t sgr_end_ = std::string::npos;  // where the last attribute sequence in out_ ends
  std::string out_;       // everything for the terminal until the next send
  std::string scroll_up_;
  // The two ways of a whole update, made at the first one (a program that
  // only opens a list never needs them).
  std::unique_ptr<Record[]> records_;
  std::string rows_out_;  // a scroll by one row (kept so that no key allocates)
  int colors_ = 0;        // colours the terminal has
  bool ascii_as_is_ = false;  // the locale's characters keep ASCII's bytes: those are sent as they are
  termios program_modes_{};
  bool active_ = false;
  bool handed_over_ = false;
  bool cursor_shown_ = false;
  int shift_ = 0;
  QueuedKey queue_[kQueueSize] = {};
  int head_ = 0;
  int count_ = 0;
  unsigned countdown_ = 0;
  long last_poll_ms_ = 0;
  long last_present_ms_ = 0;
  int errors_ = 0;
  unsigned char in_[kInputBytes] = {};
  size_t in_pos_ = 0;  // the bytes in_pos_ … in_len_ are read and not yet decoded
  size_t in_len_ = 0;
  termios shell_modes_{};
  bool have_shell_modes_ = false;
  struct sigaction stop_action_ {};
  bool have_stop_action_ = false;
  char restore_[kRestoreBytes] = {};
  size_t restore_len_ = 0;
  char deferred_[kDeferredBytes] = {};
  size_t deferred_len_ = 0;
};

TerminalConsole the_terminal;

// The terminal's character for a double-byte cell pair and its width, or 0
// when it does not show: no mapping, a private-use code (a user-defined
// character the terminal has no glyph for), or a width the grid cannot keep.
wchar_t pair_char(uint8_t lead, uint8_t trail, int& width) {
  uint32_t uc = sjis_pair_to_unicode(lead, trail);
  if (uc == 0 || (uc >= 0xE000 && uc <= 0xF8FF)) return 0;
  width = wcwidth(static_cast<wchar_t>(uc));
  return width == 1 || width == 2 ? static_cast<wchar_t>(uc) : 0;
}


// A cell as a clear leaves it: blank in the terminal's own colours, and
// nothing written there since the clear. Only a clear of the whole screen, of
// a whole row, or a row that scrolls in leaves a cell so: a terminal keeps
// the cells an erase from the middle of a row blanks (and the other half of a
// wide character partly overwritten) apart from cleared ones, as blanks of
// their own. Only the blanks at the end of a row are left cleared; any other
// cell is written.
constexpr Cell kErased{' ', 0xFF, false, CellPart::single};
// A cell whose look on the terminal is not known exactly: never taken for
// what a screen wants.
constexpr Cell kUnknown{' ', 0xFE, false, CellPart::single};
constexpr int kDefaultColors = -2;  // attributes reset: the terminal's own colours

bool same_cell(const Cell& a, const Cell& b) {
  return a.byte == b.byte && a.part == b.part && a.color == b.color && a.reverse == b.reverse;
}
bool plain_blank(const Cell& c) { return c.byte == ' ' && c.part == CellPart::single && !c.reverse; }

// Appends a terminal string without the delays terminfo may give it ("$<5>",
// as put() sends it); nothing when it does not fit whole.
void append_plain(char* out, size_t size, size_t& len, const char* text) {
  char plain[256];
  size_t n = 0;
  for (const char* p = text; *p != 0 && n + 1 < sizeof plain; ++p) {
    if (p[0] == '$' && p[1] == '<' && std::strchr(p, '>') != nullptr) {
      p = std::strchr(p, '>');
      continue;
    }
    plain[n++] = *p;
  }
  if (len + n >= size) return;
  std::memcpy(out + len, plain, n);
  len += n;
}

void append_cap(char* out, size_t size, size_t& len, const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  append_plain(out, size, len, cap);
}

// The terminal keeps the user's screen apart from the program's (smcup and
// rmcup), so leaving the program brings the user's back.
bool has_alternate_screen() {
  char* cap = tigetstr(const_cast<char*>("rmcup"));
  return cap != nullptr && cap != reinterpret_cast<char*>(-1) && cap[0] != 0;
}

bool size_refused(int cols, int rows, char* why, size_t why_size) {
  if (cols >= kColumns && rows >= kMinRows) return false;
  std::snprintf(why, why_size,
                "veldis: the terminal has %d columns and %d rows; at least %d x %d are needed\n", cols, rows,
                kColumns, kMinRows);
  return true;
}

bool TerminalConsole::begin(char* why, size_t why_size) {
  if (active_) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::snprintf(why, why_size, "veldis: standard input and output must be a terminal\n");
    return false;
  }
  // The size is checked before anything is sent to the terminal.
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      size_refused(ws.ws_col, ws.ws_row, why, why_size))
    return false;
  have_shell_modes_ = tcgetattr(STDIN_FILENO, &shell_modes_) == 0;
  std::fflush(stdout);
  // Curses decodes the keys; the screen is sent by this console itself, in
  // one write per update, so curses gets nowhere to write to.
  curses_out_ = std::fopen("/dev/null", "we");
  {
    // Its screens are never drawn: a size of one cell keeps them small (it
    // takes the size from the environment, as it cannot ask /dev/null).
    std::string lines_env = std::getenv("LINES") ? std::getenv("LINES") : "";
    std::string columns_env = std::getenv("COLUMNS") ? std::getenv("COLUMNS") : "";
    bool had_lines = std::getenv("LINES") != nullptr, had_columns = std::getenv("COLUMNS") != nullptr;
    setenv("LINES", "1", 1);
    setenv("COLUMNS", "1", 1);
    term_ = curses_out_ != nullptr ? newterm(nullptr, curses_out_, stdin) : nullptr;
    if (had_lines) setenv("LINES", lines_env.c_str(), 1); else unsetenv("LINES");
    if (had_columns) setenv("COLUMNS", columns_env.c_str(), 1); else unsetenv("COLUMNS");
  }
  if (term_ == nullptr) {
    const char* name = std::getenv("TERM");
    std::snprintf(why, why_size, "veldis: the terminal cannot be used (TERM=%s)\n", name ? name : "");
    return false;
  }
  set_term(term_);
  // Without cursor addressing (TERM=dumb and the like) no screen can be drawn.
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    const char* name = std::getenv("TERM");
    std::snprintf(why, why_size, "veldis: the terminal cannot be used (TERM=%s)\n", name ? name : "");
    endwin();
    delscreen(term_);
    term_ = nullptr;
    return false;
  }
  lines_ = ws.ws_row > 0 ? ws.ws_row : tigetnum(const_cast<char*>("lines"));
  cols_ = ws.ws_col > 0 ? ws.ws_col : tigetnum(const_cast<char*>("cols"));
  if (size_refused(cols_, lines_, why, why_size)) {
    endwin();
    delscreen(term_);
    term_ = nullptr;
    return false;
  }
  set_program_modes();
  colors_ = tigetnum(const_cast<char*>("colors"));
  {
    ascii_as_is_ = true;
    for (wchar_t c = 0x20; c < 0x7F && ascii_as_is_; ++c) {
      char mb[MB_LEN_MAX];
      mbstate_t st{};
      ascii_as_is_ = wcrtomb(mb, c, &st) == 1 && mb[0] == static_cast<char>(c) && wcwidth(c) == 1;
    }
  }
  load_caps();
  // The rows above the label row, as many as a page of the list can use.
  screen_.rows = lines_ - 1 < kMaxTextRows ? lines_ - 1 : kMaxTextRows;
  out_.reserve(8 * 1024);
  {
    // sgr0 without the choice of a character set, which is never changed
    // after the first one.
    const char* sgr0 = cap(Cap::sgr0);
    plain_ = sgr0 != nullptr ? sgr0 : "";
    if (plain_.compare(0, 3, "\033(B") == 0 && plain_.size() > 3) plain_.erase(0, 3);
  }
  starting_ = true;
  input_ = newpad(1, 1);
  keypad(input_, TRUE);
  meta(input_, TRUE);
  intrflush(input_, FALSE);
  for (const TerminalKey& k : kTerminalKeys) {
    if (k.sequence != nullptr) define_key(k.sequence, k.code);
  }
  set_escdelay(kEscDelayMs);
  {
    // The size change interrupts a key read (no restart), as under curses.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_size_change;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    size_changed = 0;
    in_pos_ = in_len_ = 0;
  }
  make_windows();
  note_restore_sequence();

  for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
  active_ = true;
  handed_over_ = false;
  countdown_ = 0;
  last_poll_ms_ = 0;

  static bool handlers = false;
  if (!handlers) {
    handlers = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kSignals) {
      struct sigaction old;
      // A signal the user's shell made us ignore (nohup) stays ignored.
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(sig, &sa, nullptr);
    }
    std::atexit(at_exit);
  }
  return true;
}

void TerminalConsole::load_caps() {
  for (int c = 0; c < static_cast<int>(Cap::count); ++c) {
    char* v = tigetstr(const_cast<char*>(kCapNames[c]));
    caps_[c] = v == nullptr || v == reinterpret_cast<char*>(-1) ? nullptr : v;
  }
  xenl_ = tigetflag(const_cast<char*>("xenl")) > 0;
  for (ParamSlot& p : params_) p = ParamSlot{};
  encode(question_, L'?');
  encode(blank_, L' ');
  // A single byte shows as its character where that takes one column; a lead
  // byte whose character was cut at the end of a field shows as a blank (a
  // '?' there would read as part of the text); anything else as '?'.
  for (int b = 0; b < 256; ++b) {
    uint32_t uc = sjis_single_to_unicode(static_cast<uint8_t>(b));
    if (is_lead_byte(static_cast<uint8_t>(b))) uc = ' ';
    if (!(uc >= 0x20 && uc < 0x7F) && (uc == 0 || wcwidth(static_cast<wchar_t>(uc)) != 1)) uc = '?';
    encode(single_glyphs_[b], static_cast<wchar_t>(uc));
  }
  for (PairSlot& p : pair_slots_) p = PairSlot{};
}

const char* TerminalConsole::param(Cap c, int a, int b) {
  const char* str = cap(c);
  if (str == nullptr) return nullptr;
  const bool keeps = a >= INT16_MIN && a <= INT16_MAX && b >= INT16_MIN && b <= INT16_MAX;
  unsigned h = (static_cast<unsigned>(c) * 0x9E3779B1u) ^ (static_cast<unsigned>(a) * 0x85EBCA77u) ^
               (static_cast<unsigned>(b) * 0xC2B2AE3Du);
  ParamSlot& slot = params_[(h ^ (h >> 15)) % kParamSlots];
  if (keeps && slot.cap == static_cast<uint8_t>(c) && slot.a == a && slot.b == b) return slot.text;
  const char* v = tiparm(str, a, b);
  if (v == nullptr) return nullptr;
  size_t n = std::strlen(v);
  if (!keeps || n >= sizeof slot.text) return v;  // tiparm's own buffer, until its next call
  slot.cap = static_cast<uint8_t>(c);
  slot.a = static_cast<int16_t>(a);
  slot.b = static_cast<int16_t>(b);
  slot.len = static_cast<uint8_t>(n);
  std::memcpy(slot.text, v, n + 1);
  return slot.text;
}

void TerminalConsole::encode(Glyph& g, wchar_t uc) const {
  if (uc >= 0x20 && uc < 0x7F && ascii_as_is_) {
    g.bytes[0] = static_cast<char>(uc);
    g.len = 1;
    return;
  }
  char mb[MB_LEN_MAX];
  mbstate_t st{};
  size_t n = wcrtomb(mb, uc, &st);
  if (n == static_cast<size_t>(-1) || n > sizeof g.bytes) {
    mb[0] = '?';
    n = 1;
  }
  std::memcpy(g.bytes, mb, n);
  g.len = static_cast<uint8_t>(n);
}

// A double-byte pair as the terminal shows it: a wide character, a narrow
// one, or none (no mapping, a private-use code, a width the grid cannot keep).
const Glyph& TerminalConsole::pair_glyph(uint8_t lead, uint8_t trail) {
  Glyph* g = &odd_glyph_;
  if (is_lead_byte(lead) && trail >= 0x40 && trail <= 0xFC) {
    const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
    PairSlot& slot = pair_slots_[pair_slot_of(code)];
    if (slot.code == code) return slot.glyph;
    slot.code = code;
    g = &slot.glyph;
  }
  int width = 0;
  wchar_t uc = pair_char(lead, trail, width);
  *g = Glyph{};
  if (uc == 0) {
    g->kind = Glyph::none;
  } else {
    g->kind = width == 2 ? Glyph::wide : Glyph::narrow;
    encode(*g, uc);
  }
  return *g;
}

// The text rows that fit above the bottom row, and the label row there. A
// terminal made smaller than the grid while the program runs shows what fits.
void TerminalConsole::clear_terminal() {
  cur_color_ = -1;
  plain_attr();
  region_top_ = region_bottom_ = -1;
  set_region(0, lines_ - 1);
  put_cap(cap(Cap::clear));
  cur_row_ = cur_col_ = 0;
  for (int r = 0; r < rows_shown_; ++r) {
    for (Cell& c : shown_[r]) c = kErased;
    shown_valid_[r] = true;
  }
  for (Cell& c : shown_labels_) c = kErased;
  shown_labels_valid_ = true;
}

void TerminalConsole::make_windows() {
  cols_shown_ = cols_ < kColumns ? cols_ : kColumns;
  rows_shown_ = lines_ - 1 < screen_.rows ? lines_ - 1 : screen_.rows;
  if (cols_shown_ < 1 || lines_ < 1) rows_shown_ = 0;
  if (rows_shown_ < 0) rows_shown_ = 0;
  for (bool& v : shown_valid_) v = false;
  shown_labels_valid_ = false;
}

// Keys one at a time, unechoed, the return key as it is: what curses calls
// cbreak, noecho and nonl.
void TerminalConsole::set_program_modes() {
  if (!have_shell_modes_) return;
  program_modes_ = shell_modes_;
  program_modes_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  program_modes_.c_lflag |= ISIG;
  program_modes_.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  program_modes_.c_cc[VMIN] = 1;
  program_modes_.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes_);
}

// What endwin would send, kept ready for a signal handler: attributes off,
// the cursor to the bottom row and visible, the keypad and the alternate
// screen left.
void TerminalConsole::note_restore_sequence() {
  restore_len_ = 0;
  append_cap(restore_, sizeof restore_, restore_len_, "sgr0");
  const char* csr = cap(Cap::csr);
  if (csr != nullptr && lines_ > 0) {
    char* whole = tiparm(csr, 0, lines_ - 1);
    size_t n = whole != nullptr ? std::strlen(whole) : 0;
    if (n > 0 && restore_len_ + n < sizeof restore_) {
      std::memcpy(restore_ + restore_len_, whole, n);
      restore_len_ += n;
    }
  }
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
    char* moved = tiparm(cup, lines_ > 0 ? lines_ - 1 : 0, 0);
    if (moved != nullptr) append_plain(restore_, sizeof restore_, restore_len_, moved);
  }
  // Without an alternate screen the program's screen would stay under the
  // prompt and any message: it is cleared.
  if (!has_alternate_screen()) append_cap(restore_, sizeof restore_, restore_len_, "clear");
  append_cap(restore_, sizeof restore_, restore_len_, "cnorm");
  append_cap(restore_, sizeof restore_, restore_len_, "rmkx");
  append_cap(restore_, sizeof restore_, restore_len_, "rmcup");
}

void TerminalConsole::write_deferred() {
  size_t off = 0;
  while (off < deferred_len_) {
    ssize_t r = ::write(STDERR_FILENO, deferred_ + off, deferred_len_ - off);
    if (r <= 0) break;
    off += static_cast<size_t>(r);
  }
  deferred_len_ = 0;
}

void TerminalConsole::end() {
  if (!active_) return;
  if (!handed_over_) {
    if (!starting_) {
      out_.append(restore_, restore_len_);
      send();
    }
    if (have_shell_modes_) tcsetattr(STDIN_FILENO, TCSADRAIN, &shell_modes_);
  }
  std::fflush(stdout);
  active_ = false;
  handed_over_ = false;
  write_deferred();
  // The screens showed '?' for every Japanese character: say why, once the
  // terminal is back.
  std::string hint = locale_hint();
  if (!hint.empty()) {
    std::fwrite(hint.data(), 1, hint.size(), stderr);
    std::fflush(stderr);
  }
}

void TerminalConsole::restore_from_signal() {
  if (active_ && !handed_over_) {
    size_t off = 0;
    while (off < restore_len_) {
      ssize_t r = ::write(STDOUT_FILENO, restore_ + off, restore_len_ - off);
      if (r <= 0) break;
      off += static_cast<size_t>(r);
    }
    if (have_shell_modes_) tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes_);
  } else if (active_ && have_shell_modes_) {
    // Handed over: the other program may have left the terminal in modes of
    // its own; the user's shell gets its own back.
    tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes_);
  }
  active_ = false;
  write_deferred();
}

void TerminalConsole::input_gone() {
  struct sigaction old;
  // Our handler gives back what it can and ends by the signal itself.
  if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) std::raise(SIGHUP);
  // Ignored (or blocked): the same ending by hand.
  restore_from_signal();
  remove_temporary_files();
  _exit(128 + SIGHUP);
}

void TerminalConsole::hand_over() {
  if (!active_ || handed_over_) return;
  // The terminal as the user had it, on a cleared screen without the label
  // row, in one write.
  if (!starting_) out_.append(restore_, restore_len_);
  put_cap(cap(Cap::clear));
  send();
  if (have_shell_modes_) tcsetattr(STDIN_FILENO, TCSADRAIN, &shell_modes_);
  starting_ = true;
  handed_over_ = true;
  // Job control belongs to the other program while it runs: Ctrl-Z stops it
  // and this program alike, and on fg this program stays out of the terminal
  // (the curses library's own stop handler would take it back at once).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  have_stop_action_ = sigaction(SIGTSTP, &dfl, &stop_action_) == 0;
}

void TerminalConsole::take_back() {
  if (!active_ || !handed_over_) return;
  handed_over_ = false;
  if (have_stop_action_) sigaction(SIGTSTP, &stop_action_, nullptr);
  have_stop_action_ = false;
  // Every mode of the program's own again, whatever the other program (or a
  // stop and fg in between) left.
  set_program_modes();
  // The other program may have left the terminal at another size: the
  // screens hear of it as of any size change (one that came while it ran
  // included).
  size_changed = 0;
  in_pos_ = in_len_ = 0;
  resized();
}

// Messages are kept while the terminal is taken over, and written once it is
// given back, so that they stay readable after the screen has gone.
void TerminalConsole::report(const char* text, size_t n) {
  std::string converted = sjis_to_locale(text, n);
  if (active_) {
    size_t take = converted.size();
    if (take > kDeferredBytes - deferred_len_) take = kDeferredBytes - deferred_len_;
    std::memcpy(deferred_ + deferred_len_, converted.data(), take);
    deferred_len_ += take;
  } else {
    std::fwrite(converted.data(), 1, converted.size(), stderr);
    std::fflush(stderr);
  }
}

// For each of f·1 … f·10: the key number right-aligned in 2 columns, its
// 5-character label in reverse video, a blank. Without any label installed
// (the terminal's own state) the row stays blank.
void TerminalConsole::label_cells(Cell* out) const {
  for (int c = 0; c < kColumns; ++c) out[c] = Cell{};
  // An open prompt takes the row: its text, the rest blank.
  if (screen_.prompt_open) {
    int n = screen_.prompt_len < kColumns ? screen_.prompt_len : kColumns;
    for (int k = 0; k < n; ++k) out[k].byte = screen_.prompt[k];
    for (int k = 0; k + 1 < n; ++k) {
      if (is_lead_byte(out[k].byte) && is_trail_byte(out[k + 1].byte)) {
        out[k].part = CellPart::lead;
        out[k + 1].part = CellPart::trail;
        ++k;
      }
    }
    return;
  }
  bool any = false;
  for (int n = 0; n < 10; ++n) any = any || screen_.fkeys[n * kFkeyEntry] != 0;
  if (!any) return;
  for (int n = 0; n < 10; ++n) {
    Cell* cells = out + n * 8;
    char number[3];
    std::snprintf(number, sizeof number, "%2d", n + 1);
    const uint8_t* entry = screen_.fkeys + n * kFkeyEntry;
    bool ended = false;
    for (int k = 0; k < 8; ++k) {
      Cell& c = cells[k];
      c.color = 7;
      c.reverse = k >= 2 && k < 7;
      if (k < 2) {
        c.byte = static_cast<uint8_t>(number[k]);
      } else if (k < 7) {
        if (entry[k - 2] == 0) ended = true;
        c.byte = ended ? ' ' : entry[k - 2];
      } else {
        c.byte = ' ';
      }
    }
    for (int k = 2; k + 1 < 7; ++k) {
      if (is_lead_byte(cells[k].byte) && is_trail_byte(cells[k + 1].byte)) {
        cells[k].part = CellPart::lead;
        cells[k + 1].part = CellPart::trail;
        ++k;
      }
    }
  }
}

void TerminalConsole::put(const char* text) {
  if (text == nullptr) return;
  // A terminfo string may hold delays ("$<5>", as vt100's do): a terminal
  // program needs none, and they must not reach the terminal as text.
  const char* delay = std::strstr(text, "$<");
  if (delay == nullptr) {
    out_.append(text);
    return;
  }
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out_.push_back(*p);
  }
}

void TerminalConsole::put_cap(const char* c) { put(c); }

// The length of the ECMA-48 attribute sequence (CSI digits and semicolons m)
// that ends seq, 0 when it ends otherwise.
size_t sgr_tail(const char* seq, size_t n) {
  if (n < 3 || seq[n - 1] != 'm') return 0;
  size_t i = n - 1;
  while (i > 0 && ((seq[i - 1] >= '0' && seq[i - 1] <= '9') || seq[i - 1] == ';')) --i;
  return i >= 2 && seq[i - 1] == '[' && seq[i - 2] == '\033' ? n - (i - 2) : 0;
}

// An attribute sequence. One that is a whole ECMA-48 sequence and directly
// follows another joins it: "\e[40m" then "\e[97m" go as "\e[40;97m".
void TerminalConsole::put_sgr(const char* seq) {
  if (seq == nullptr) return;
  size_t n = std::strlen(seq);
  if (n == 0) return;
  size_t tail = sgr_tail(seq, n);
  if (tail == n && sgr_end_ == out_.size() && !out_.empty()) {
    out_.pop_back();  // the 'm'
    if (out_.back() == '[') out_.push_back('0');
    out_.push_back(';');
    if (n == 3) {
      out_.push_back('0');
    } else {
      out_.append(seq + 2, n - 3);
    }
    out_.push_back('m');
  } else {
    put(seq);
  }
  sgr_end_ = tail > 0 ? out_.size() : std::string::npos;
}

// The shortest way the terminal has from where the cursor stands to row, col
// (0-based): carriage return, line feeds, a move right or to a column, or an
// absolute move.
void TerminalConsole::move_cursor(int row, int col) {
  if (row == cur_row_ && col == cur_col_) return;
  // A way is a few short strings joined; one that does not fit is not taken.
  struct Way {
    char s[96];
    size_t n = 0;
    bool fits = true;
    void add(const char* t) {
      if (t == nullptr) return;
      size_t k = std::strlen(t);
      if (n + k >= sizeof s) {
        fits = false;
        return;
      }
      std::memcpy(s + n, t, k);
      n += k;
    }
    void add(const Way& w) {
      if (!w.fits) fits = false;
      if (n + w.n >= sizeof s) fits = false;
      if (!fits) return;
      std::memcpy(s + n, w.s, w.n);
      n += w.n;
    }
    bool empty() const { return !fits || n == 0; }
  };
  Way best;
  if (cap(Cap::cup) != nullptr) best.add(param(Cap::cup, row, col));
  // A move longer than any way (never on a real terminal) loses to each.
  auto consider = [&best](const Way& way) {
    if (way.empty()) return;
    if (!best.fits || best.n == 0 || way.n < best.n) best = way;
  };
  const char* cr = cap(Cap::cr);
  const char* cuf1 = cap(Cap::cuf1);
  const char* cud1 = cap(Cap::cud1);
  auto right = [&](int n) {
    Way w;
    if (n == 1 && cuf1 != nullptr) {
      w.add(cuf1);
    } else if (cap(Cap::cuf) != nullptr) {
      w.add(param(Cap::cuf, n));
    }
    return w;
  };
  // After the last column is written the cursor waits there for the next
  // character: only a carriage return or an absolute move leaves it surely.
  const bool pending = cur_col_ >= cols_;
  if (cur_row_ >= 0 && cur_col_ >= 0) {
    if (cap(Cap::hpa) != nullptr && row == cur_row_) {
      Way w;
      w.add(param(Cap::hpa, col));
      consider(w);
    }
    if (row == cur_row_ && col > cur_col_ && !pending) consider(right(col - cur_col_));
    const char* cuu1 = cap(Cap::cuu1);
    if (cuu1 != nullptr && row == cur_row_ - 1) {
      if (col == cur_col_ && !pending) {
        Way w;
        w.add(cuu1);
        consider(w);
      }
      if (col == 0 && cr != nullptr) {
        Way w;
        w.add(cr);
        w.add(cuu1);
        consider(w);
      }
    }
    // Line feeds, where none of them stands on the scroll region's bottom row
    // (there it would scroll) nor on the screen's last.
    bool feeds = row >= cur_row_ && cr != nullptr && cud1 != nullptr && std::strcmp(cud1, "\n") == 0 &&
                 region_bottom_ >= 0 && row - cur_row_ <= 4;
    for (int r = cur_row_; r < row && feeds; ++r) feeds = r != region_bottom_ && r + 1 < lines_;
    if (feeds) {
      Way way;
      if (!(cur_col_ == 0 && row > cur_row_)) way.add(cr);
      for (int r = cur_row_; r < row; ++r) way.add("\n");
      if (col > 0) {
        Way r = right(col);
        if (r.empty()) {
          way = Way{};
        } else {
          way.add(r);
        }
      }
      consider(way);
    }
  }
  if (best.fits) {
    best.s[best.n] = 0;
    put(best.s);
  } else {
    put(param(Cap::cup, row, col));
  }
  cur_row_ = row;
  cur_col_ = col;
}

// The terminal's own colours, which clears, erased row ends and scrolled-in
// rows take: so an erased cell is the same however it was erased. The first
// reset also chooses the character set; later ones leave that out.
void TerminalConsole::plain_attr() {
  if (cur_color_ == kDefaultColors) return;
  put_sgr(plain_short_ && !plain_.empty() ? plain_.c_str() : cap(Cap::sgr0));
  plain_short_ = true;
  cur_color_ = kDefaultColors;
  cur_reverse_ = false;
}

void TerminalConsole::use_attr(uint8_t color, bool reverse) {
  if (color == cur_color_ && reverse == cur_reverse_) return;
  bool colors = colors_ >= 8;
  if (cur_color_ < 0 || (cur_reverse_ && !reverse)) {
    if (cur_color_ != kDefaultColors) {
      put_sgr(plain_short_ && !plain_.empty() ? plain_.c_str() : cap(Cap::sgr0));
      plain_short_ = true;
    }
    cur_reverse_ = false;
    if (colors) {
      const char* setab = cap(Cap::setab);
      if (setab != nullptr) put_sgr(param(Cap::setab, COLOR_BLACK));
    }
    cur_color_ = -1;
  }
  if (reverse && !cur_reverse_) put_sgr(cap(Cap::rev));
  cur_reverse_ = reverse;
  if (color != cur_color_) {
    const char* setaf = colors ? cap(Cap::setaf) : nullptr;
    if (setaf != nullptr) {
      // The bright forms where the terminal has them: the PC-98's colours
      // are at full strength.
      int fg = kCursesColor[color & 7];
      if (colors_ >= 16 && (color & 7) != 0) fg += 8;
      put_sgr(param(Cap::setaf, fg));
    }
    cur_color_ = color;
  }
}

// The cells from..to of a row as the terminal's characters, so that every
// byte keeps one column: a wide character covers its two cells, a narrow form
// of a double-byte character is padded with a blank, a lead byte cut at a
// field's end shows as a blank, and what else does not show (an unmapped
// code, a control byte) shows '?' in each of its cells. Nothing is drawn at
// or past column limit.
void TerminalConsole::draw_run(const Cell* cells, Cell* shown, int row, int from, int to, int limit) {
  move_cursor(row, from);
  // The characters gather here and go to the output between attribute
  // changes.
  char buf[512];
  size_t n = 0;
  auto flush = [&] {
    out_.append(buf, n);
    n = 0;
  };
  auto emit_here = [&](const Glyph& g, int width) {
    std::memcpy(buf + n, g.bytes, sizeof g.bytes);
    n += g.len;
    cur_col_ += width;
  };
  for (int c = from; c <= to && c < limit;) {
    const Cell& cell = cells[c];
    if (cell.color != cur_color_ || cell.reverse != cur_reverse_ || n + 2 * sizeof(Glyph::bytes) > sizeof buf) {
      flush();
      use_attr(cell.color, cell.reverse);
    }
    if (cell.part == CellPart::lead && c + 1 < kColumns && cells[c + 1].part == CellPart::trail) {
      const Glyph& g = pair_glyph(cell.byte, cells[c + 1].byte);
      if (g.kind == Glyph::wide && c + 1 < limit) {
        emit_here(g, 2);
      } else if (g.kind == Glyph::narrow) {
        emit_here(g, 1);
        if (c + 1 < limit) emit_here(blank_, 1);
      } else {
        emit_here(question_, 1);
        if (c + 1 < limit) emit_here(question_, 1);
      }
      shown[c] = cell;
      // A character cut by the limit leaves the column past it as it was.
      if (c + 1 < limit) shown[c + 1] = cells[c + 1];
      c += 2;
      continue;
    }
    emit_here(cell.part == CellPart::single ? single_glyphs_[cell.byte] : question_, 1);
    shown[c] = cell;
    ++c;
  }
  flush();
  // At the right margin the cursor waits on the last column where the
  // terminal wraps late (cur_col_ == cols_ says so); elsewhere its place
  // depends on the terminal.
  if (cur_col_ >= cols_) {
    if (xenl_) {
      cur_col_ = cols_;
    } else {
      cur_row_ = cur_col_ = -1;
    }
  }
}

// Whether the blanks that end the row (without reverse video their colour
// does not show) are cleared on the terminal, as a clear leaves them (see
// kErased), so that the row shows the same whatever the terminal showed
// before.
bool TerminalConsole::tail_settled(const Cell* want, const Cell* shown, bool valid, int limit) const {
  if (!valid) return false;
  int blank_from = limit;
  while (blank_from > 0 && plain_blank(want[blank_from - 1])) --blank_from;
  for (int c = blank_from; c < limit; ++c) {
    if (!same_cell(shown[c], kErased)) return false;
  }
  return true;
}

// The whole row cleared: only an erase from its first column leaves the
// cells as a clear does.
void TerminalConsole::clear_row(Cell* shown, bool& valid, int row) {
  plain_attr();
  move_cursor(row, 0);
  const char* el = cap(Cap::el);
  if (el != nullptr) {
    put(el);
  } else {
    for (int c = 0; c < cols_shown_; ++c) out_.push_back(' ');
    cur_col_ += cols_shown_;
    if (cur_col_ >= cols_) cur_row_ = cur_col_ = -1;
  }
  for (int c = 0; c < kColumns; ++c) shown[c] = kErased;
  valid = true;
}

// Sends the changed stretch of one row: from its first changed cell to its
// last, every character the terminal shows whole (a wide character partly
// overwritten is blanked by the terminal, in a way of its own). A row whose
// end is not cleared as it should be is cleared whole first.
void TerminalConsole::diff_row(const Cell* want, Cell* shown, bool& valid, int row, int limit) {
  if (!tail_settled(want, shown, valid, limit)) clear_row(shown, valid, row);
  int blank_from = limit;
  while (blank_from > 0 && plain_blank(want[blank_from - 1])) --blank_from;
  int first = 0;
  while (first < blank_from && same_cell(want[first], shown[first])) ++first;
  if (first == blank_from) return;
  int last = blank_from - 1;
  while (last > first && same_cell(want[last], shown[last])) --last;
  if (first > 0 && (want[first].part == CellPart::trail || shown[first].part == CellPart::trail)) --first;
  if (last + 1 < blank_from && (want[last].part == CellPart::lead || shown[last].part == CellPart::lead)) ++last;
  draw_run(want, shown, row, first, last, limit);
}

void TerminalConsole::send() {
  size_t off = 0;
  while (off < out_.size()) {
    ssize_t r = ::write(STDOUT_FILENO, out_.data() + off, out_.size() - off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    off += static_cast<size_t>(r);
  }
  out_.clear();
  sgr_end_ = std::string::npos;
}

// Everything that changed since the last update, in one write: the first one
// also takes the terminal over (alternate screen, keypad, hidden cursor) and
// clears it.
void TerminalConsole::present() {
  if (!active_ || handed_over_) return;
  if (too_small_) {
    draw_too_small();
    last_present_ms_ = monotonic_ms();
    return;
  }
  bool cleared = false;
  if (starting_) {
    starting_ = false;
    put_cap(cap(Cap::smcup));
    put_cap(cap(Cap::smkx));
    put_cap(cap(Cap::civis));
    cursor_shown_ = false;
    plain_short_ = false;
    clear_terminal();
    cleared = true;
  }
  // Every row drawn anew (a page of the reader, another screen): the text
  // rows may cost less scrolled out of the region at once (which leaves
  // them cleared and keeps the label row) than changed one by one. Both ways
  // are tried, the shorter one sent. On a terminal just cleared the rows are
  // already so, and they are drawn straight away.
  bool every = !cleared && rows_shown_ > 1 && cap(Cap::indn) != nullptr && cap(Cap::csr) != nullptr;
  for (int r = 0; r < rows_shown_ && every; ++r) every = screen_.dirty[r] || !shown_valid_[r];
  if (every && records_ == nullptr) records_.reset(new (std::nothrow) Record[2]);
  if (every && records_ != nullptr) {
    Record* before = &records_[0];
    Record* by_rows = &records_[1];
    save_record(*before);
    draw_rows();
    save_record(*by_rows);
    std::string& rows_out = rows_out_;
    rows_out.assign(out_, before->out_len, std::string::npos);
    restore_record(*before);
    plain_attr();
    set_region(0, rows_shown_ - 1);
    put(param(Cap::indn, rows_shown_));
    for (int r = 0; r < rows_shown_; ++r) {
      for (Cell& c : shown_[r]) c = kErased;
      shown_valid_[r] = true;
    }
    draw_rows();
    if (out_.size() - before->out_len >= rows_out.size()) {
      restore_record(*by_rows);
      out_.resize(before->out_len);
      out_ += rows_out;
    }
  } else {
    draw_rows();
  }
  for (int r = 0; r < rows_shown_; ++r) screen_.dirty[r] = false;
  if (lines_ > 0) screen_.labels_dirty = false;
  // While a prompt is open the cursor stands after its text; else it is hidden.
  bool prompt = screen_.prompt_open && screen_.prompt_cursor < cols_shown_ && lines_ > 0;
  if (prompt) move_cursor(lines_ - 1, screen_.prompt_cursor);
  if (prompt != cursor_shown_) {
    put_cap(cap(prompt ? Cap::cnorm : Cap::civis));
    cursor_shown_ = prompt;
  }
  if (!out_.empty()) send();
  last_present_ms_ = monotonic_ms();
}

// The text rows and the label row as the grid has them: first every row end
// that must be cleared (in the terminal's own colours, all at once), then the
// changed cells.
void TerminalConsole::draw_rows() {
  Cell labels[kColumns];
  const bool label_row = (screen_.labels_dirty || !shown_labels_valid_) && lines_ > 0;
  // The bottom right corner is never written: on some terminals that
  // scrolls the screen.
  const int label_limit = cols_shown_ == cols_ ? cols_shown_ - 1 : cols_shown_;
  if (label_row) label_cells(labels);
  for (int r = 0; r < rows_shown_; ++r) {
    if ((screen_.dirty[r] || !shown_valid_[r]) &&
        !tail_settled(screen_.cells[r], shown_[r], shown_valid_[r], cols_shown_))
      clear_row(shown_[r], shown_valid_[r], r);
  }
  if (label_row && !tail_settled(labels, shown_labels_, shown_labels_valid_, label_limit))
    clear_row(shown_labels_, shown_labels_valid_, lines_ - 1);
  for (int r = 0; r < rows_shown_; ++r) {
    if (screen_.dirty[r] || !shown_valid_[r]) diff_row(screen_.cells[r], shown_[r], shown_valid_[r], r, cols_shown_);
  }
  if (label_row) diff_row(labels, shown_labels_, shown_labels_valid_, lines_ - 1, label_limit);
}

void TerminalConsole::save_record(Record& r) const {
  const size_t rows = static_cast<size_t>(rows_shown_);
  std::memcpy(r.shown, shown_, sizeof shown_[0] * rows);
  std::memcpy(r.valid, shown_valid_, sizeof shown_valid_[0] * rows);
  std::memcpy(r.labels, shown_labels_, sizeof shown_labels_);
  r.labels_valid = shown_labels_valid_;
  r.row = cur_row_;
  r.col = cur_col_;
  r.color = cur_color_;
  r.reverse = cur_reverse_;
  r.top = region_top_;
  r.bottom = region_bottom_;
  r.plain_short = plain_short_;
  r.sgr_end = sgr_end_;
  r.out_len = out_.size();
}

void TerminalConsole::restore_record(const Record& r) {
  const size_t rows = static_cast<size_t>(rows_shown_);
  std::memcpy(shown_, r.shown, sizeof shown_[0] * rows);
  std::memcpy(shown_valid_, r.valid, sizeof shown_valid_[0] * rows);
  std::memcpy(shown_labels_, r.labels, sizeof shown_labels_);
  shown_labels_valid_ = r.labels_valid;
  cur_row_ = r.row;
  cur_col_ = r.col;
  cur_color_ = r.color;
  cur_reverse_ = r.reverse;
  region_top_ = r.top;
  region_bottom_ = r.bottom;
  plain_short_ = r.plain_short;
  sgr_end_ = r.sgr_end;
  out_.resize(r.out_len);
}

void TerminalConsole::repaint() {
  for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
  starting_ = true;
  present();
}

// One line in place of the screens, cut to the terminal's width.
void TerminalConsole::draw_too_small() {
  char line[96];
  if (cols_ >= 48) {
    std::snprintf(line, sizeof line, "Terminal too small: at least %d x %d needed", kColumns, kMinRows);
  } else {
    std::snprintf(line, sizeof line, "Too small: %d x %d", kColumns, kMinRows);
  }
  if (starting_) {
    starting_ = false;
    put_cap(cap(Cap::smcup));
    put_cap(cap(Cap::smkx));
    put_cap(cap(Cap::civis));
    cursor_shown_ = false;
  }
  cur_color_ = -1;
  plain_attr();
  region_top_ = region_bottom_ = -1;  // the terminal may have reset it with its size
  put_cap(cap(Cap::clear));
  cur_row_ = cur_col_ = 0;
  if (cols_ > 0 && lines_ > 0) out_.append(line, std::strlen(line) < static_cast<size_t>(cols_) ? std::strlen(line) : static_cast<size_t>(cols_));
  cur_row_ = cur_col_ = -1;
  // What the screens show comes back whole once the terminal is large enough.
  for (bool& v : shown_valid_) v = false;
  shown_labels_valid_ = false;
  send();
}

bool TerminalConsole::resize_queued() const {
  for (int k = 0; k < count_; ++k) {
    if (queue_[(head_ + k) % kQueueSize].key == keys::resize) return true;
  }
  return false;
}

// The terminal shows at once what fits of the grid. The screens hear of the
// change through the key read (keys::resize, queued once however many changes
// come before it is read), and the grid takes its new rows only then, so a
// screen always draws into the grid it laid itself out for. Below the least
// size the terminal says so, and the grid and the screens wait.
void TerminalConsole::resized() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    lines_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  const bool was_small = too_small_;
  too_small_ = too_small_for_screens(cols_, lines_);
  make_windows();
  note_restore_sequence();
  if (too_small_) {
    present();
    return;
  }
  int rows = lines_ - 1 < kMaxTextRows ? lines_ - 1 : kMaxTextRows;
  if ((was_small || rows != screen_.rows) && !resize_queued()) push({keys::resize, false});
  // Only the alternate screen and the keypad are already in force: the
  // screen is cleared and sent again.
  out_.clear();
  sgr_end_ = std::string::npos;
  bool was_starting = starting_;
  starting_ = false;
  if (!was_starting) {
    clear_terminal();
    for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
    screen_.labels_dirty = true;
    present();
  } else {
    repaint();
  }
}

// The scroll region set to rows top..bottom; the cursor is then unknown. The
// region stays until another is needed (it is given back whole with the
// terminal).
void TerminalConsole::set_region(int top, int bottom) {
  const char* csr = cap(Cap::csr);
  if (csr == nullptr || (top == region_top_ && bottom == region_bottom_)) return;
  put(param(Cap::csr, top, bottom));
  region_top_ = top;
  region_bottom_ = bottom;
  cur_row_ = cur_col_ = -1;
}

// The terminal moves its text rows up as the grid is about to, whatever they
// hold: the rows between the top and the label row scroll by one, and only
// the row that comes up blank is left to draw.
void TerminalConsole::before_scroll() {
  if (!active_ || handed_over_ || starting_ || rows_shown_ < 2) return;
  const char* ind = cap(Cap::ind);
  const char* indn = cap(Cap::indn);
  if (cap(Cap::csr) == nullptr || (ind == nullptr && indn == nullptr)) {
    // No way to scroll part of the screen: the rows are sent again.
    for (bool& v : shown_valid_) v = false;
    return;
  }
  // The row that scrolls in takes the colours in force.
  plain_attr();
  set_region(0, rows_shown_ - 1);
  // A scroll up by one where the cursor stands, or a line feed on the
  // region's bottom row: whichever is shorter from here.
  std::string& up = scroll_up_;
  up.clear();
  if (indn != nullptr) {
    const char* v = param(Cap::indn, 1);
    if (v != nullptr) up = v;
  }
  size_t mark = out_.size();
  int row = cur_row_, col = cur_col_;
  if (ind != nullptr) {
    move_cursor(rows_shown_ - 1, 0);
    put(ind);
  }
  // Where the cursor is known a scroll that leaves it in place wins: the
  // next row is drawn near it.
  if (ind == nullptr || (!up.empty() && (row >= 0 || up.size() < out_.size() - mark))) {
    out_.resize(mark);
    cur_row_ = row;
    cur_col_ = col;
    put(up.c_str());
  } else {
    // The line feed may bring a carriage return with it (the terminal's
    // output modes): the cursor ends on the first column either way.
    cur_row_ = rows_shown_ - 1;
    cur_col_ = 0;
  }
  std::memmove(&shown_[0], &shown_[1], sizeof(shown_[0]) * static_cast<size_t>(rows_shown_ - 1));
  std::memmove(&shown_valid_[0], &shown_valid_[1], sizeof(shown_valid_[0]) * static_cast<size_t>(rows_shown_ - 1));
  for (Cell& c : shown_[rows_shown_ - 1]) c = kErased;  // a new, empty row, as a clear leaves it
  shown_valid_[rows_shown_ - 1] = true;
}

// The rows from row down move one row down, the last text row lost, as the
// grid's do: scrolled back within a region that ends above the label row.
void TerminalConsole::before_insert_line(int row) {
  if (!active_ || handed_over_ || starting_ || row >= rows_shown_) return;
  if (row == rows_shown_ - 1) return;  // the row itself is cleared by the update
  const char* ri = cap(Cap::ri);
  if (cap(Cap::csr) == nullptr || ri == nullptr) {
    for (int r = row; r < rows_shown_; ++r) shown_valid_[r] = false;
    return;
  }
  plain_attr();
  set_region(row, rows_shown_ - 1);
  move_cursor(row, 0);
  put(ri);
  size_t below = static_cast<size_t>(rows_shown_ - 1 - row);
  std::memmove(&shown_[row + 1], &shown_[row], sizeof(shown_[0]) * below);
  std::memmove(&shown_valid_[row + 1], &shown_valid_[row], sizeof(shown_valid_[0]) * below);
  for (Cell& c : shown_[row]) c = kErased;
  shown_valid_[row] = true;
}

void TerminalConsole::push(QueuedKey k) {
  if (count_ == kQueueSize) return;  // a full keyboard buffer drops the key
  queue_[(head_ + count_) % kQueueSize] = k;
  ++count_;
}

// After an ESC: nothing more waiting means the Escape key itself. Otherwise it
// is the start of a sequence curses did not know: a CSI sequence is read to its
// end and taken for a key where it names one (a modified PageUp/PageDown),
// else dropped, so that it never reaches the screens as ESC.
bool TerminalConsole::decode_escape(QueuedKey& out) {
  int b = next_byte_now();
  if (b < 0) {
    out = {find_terminal_key(TerminalKey::character, 27)->key, false};
    return true;
  }
  if (b == 27) {
    // Two ESC keys typed (or pasted) together; no screen uses Alt, so the
    // second is a key of its own, read next.
    --in_pos_;
    out = {find_terminal_key(TerminalKey::character, 27)->key, false};
    return true;
  }
  if (b != '[' && b != 'O') {
    out = {find_terminal_key(TerminalKey::csi, 0, 0)->key, false};
    return true;
  }
  char params[16];
  size_t n = 0;
  for (;;) {
    b = next_byte_now();
    if (b < 0) return false;  // cut off: dropped
    if (b >= 0x40 && b <= 0x7E) break;
    if (n + 1 < sizeof params) params[n++] = static_cast<char>(b);
  }
  params[n] = 0;
  int number = 0, modifier = 1;
  std::sscanf(params, "%d;%d", &number, &modifier);
  const TerminalKey* k = find_terminal_key(TerminalKey::csi, b, number);
  if (k == nullptr) return false;
  out = {k->key, k->shift || ((modifier - 1) & 1) != 0};
  return true;
}

int TerminalConsole::read_input(int timeout_ms) {
  if (in_pos_ == in_len_) {
    in_pos_ = in_len_ = 0;
  } else if (in_pos_ > 0) {
    std::memmove(in_, in_ + in_pos_, in_len_ - in_pos_);
    in_len_ -= in_pos_;
    in_pos_ = 0;
  }
  if (in_len_ == sizeof in_) return 0;  // full: what is kept is decoded first
  if (timeout_ms >= 0) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR ? -2 : -1;
    if (r == 0) return 0;
  }
  ssize_t n = ::read(STDIN_FILENO, in_ + in_len_, sizeof in_ - in_len_);
  if (n < 0) return errno == EINTR ? -2 : -1;
  if (n == 0) return -1;
  in_len_ += static_cast<size_t>(n);
  return static_cast<int>(n);
}

int TerminalConsole::next_byte_now() {
  if (in_pos_ == in_len_ && read_input(0) <= 0) return -1;
  return in_[in_pos_++];
}

int TerminalConsole::get_key(int timeout_ms, wint_t& ch) {
  for (;;) {
    if (size_changed) {
      size_changed = 0;
      ch = KEY_RESIZE;
      return KEY_CODE_YES;
    }
    if (in_pos_ == in_len_) {
      int r = read_input(timeout_ms);
      if (r == -2) continue;  // a signal: a size change is answered above
      if (r <= 0) return size_changed ? get_key(0, ch) : ERR;
    }
    // A key sequence the terminal's description names (or one taught to
    // curses): bytes are added while they begin one, waiting a short while
    // for the rest of one cut off.
    char seq[32];
    size_t n = 0;
    for (size_t i = in_pos_; in_[in_pos_] != 0 && n + 1 < sizeof seq;) {
      if (i == in_len_) {
        size_t kept = i - in_pos_;
        if (read_input(kEscDelayMs) <= 0) break;
        i = in_pos_ + kept;
      }
      seq[n++] = static_cast<char>(in_[i++]);
      seq[n] = 0;
      int code = key_defined(seq);
      if (code > 0) {
        in_pos_ += n;
        ch = static_cast<wint_t>(code);
        return KEY_CODE_YES;
      }
      if (code == 0) break;  // no sequence begins so
    }
    // A character in the locale's bytes; a byte that begins none is dropped.
    mbstate_t st{};
    wchar_t wc = 0;
    size_t r = std::mbrtowc(&wc, reinterpret_cast<const char*>(in_ + in_pos_), in_len_ - in_pos_, &st);
    if (r == static_cast<size_t>(-2)) {
      // Cut off: the rest waited for a short while, else the bytes dropped.
      if (in_len_ - in_pos_ < sizeof in_ && read_input(kEscDelayMs) > 0) continue;
      in_pos_ = in_len_;
      continue;
    }
    if (r == static_cast<size_t>(-1)) {
      ++in_pos_;
      continue;
    }
    in_pos_ += r == 0 ? 1 : r;
    ch = static_cast<wint_t>(wc);
    return OK;
  }
}

bool TerminalConsole::decode(int kind, wint_t ch, QueuedKey& out) {
  if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
    resized();  // queues keys::resize when the screens must lay themselves out anew
    return false;
  }
  if (kind != KEY_CODE_YES && ch == 27) return decode_escape(out);
  const bool curses = kind == KEY_CODE_YES;
  const TerminalKey* k =
      find_terminal_key(curses ? TerminalKey::curses_key : TerminalKey::character, static_cast<int>(ch));
  if (k != nullptr) {
    out = {k->key, k->shift, curses ? 0u : static_cast<uint32_t>(ch)};
  } else if (curses) {
    out = {find_terminal_key(TerminalKey::curses_key, 0)->key, false};
  } else {
    // The character code stays with a key no screen knows, for what it is.
    out = {static_cast<uint16_t>(find_terminal_key(TerminalKey::character, 0)->key | (ch < 128 ? ch : 0)), false,
           static_cast<uint32_t>(ch)};
  }
  return true;
}

// Reads from the terminal into the queue until one key came (wait) or nothing
// more is waiting; false when no key came.
bool TerminalConsole::poll_key(bool wait) {
  for (;;) {
    wint_t ch = 0;
    int kind = get_key(wait ? -1 : 0, ch);
    if (kind == ERR) {
      if (!wait) return false;
      // A terminal that keeps failing is gone: end as on a hang-up.
      if (++errors_ > 100) input_gone();
      continue;
    }
    errors_ = 0;
    QueuedKey k;
    if (decode(kind, ch, k)) {
      push(k);
      return true;
    }
    if (wait && count_ > 0) return true;  // a size change for the screens
  }
}

uint16_t TerminalConsole::read_key() {
  if (!active_ || handed_over_) return keys::esc;  // no keyboard to read
  for (;;) {
    if (count_ == 0) {
      present();
      poll_key(true);
    }
    QueuedKey k = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    --count_;
    countdown_ = 0;  // the next key_ready looks at once
    last_poll_ms_ = 0;
    if (k.key == keys::resize) {
      if (too_small_) continue;  // it fits no more: the next change that fits is queued anew
      // The grid takes the rows the terminal has now, however many changes
      // came since this one was queued.
      take_rows(lines_);
      make_windows();
      return k.key;
    }
    if (!key_passes(k.key)) continue;
    shift_ = k.shift ? 1 : 0;
    key_char_ = k.ch;
    return k.key;
  }
}

// Called once per line piece while a log is scanned: the clock is looked at
// only every few calls, the terminal every few milliseconds, and the screen
// is sent at most every few tens of milliseconds.
uint16_t TerminalConsole::key_ready() {
  if (!active_) return 0;
  // While too small, keys other than Q are dropped, and so is a size change
  // queued before: the screens hear of the one that ends that state.
  while (count_ > 0 && (!key_passes(queue_[head_].key) || (too_small_ && queue_[head_].key == keys::resize))) {
    head_ = (head_ + 1) % kQueueSize;
    --count_;
  }
  if (count_ == 0) {
    if (countdown_ > 0) {
      --countdown_;
    } else {
      countdown_ = kPollEvery;
      long now = monotonic_ms();
      if (now - last_poll_ms_ >= kPollMs) {
        last_poll_ms_ = now;
        if (now - last_present_ms_ >= kPresentMs) present();
        poll_key(false);
      }
    }
  }
  return count_ == 0 ? 0 : queue_[head_].key;
}

// The keyboard buffer emptied. Nothing is sent: the screen drawn next goes
// out with what was drawn before it, in one write.
void TerminalConsole::flush_keys() {
  // A size change is no key: it stays to be read.
  bool resize = resize_queued();
  head_ = count_ = 0;
  if (resize) push({keys::resize, false});
  countdown_ = 0;
  last_poll_ms_ = 0;
  if (!active_ || handed_over_) return;
  flushinp();
  tcflush(STDIN_FILENO, TCIFLUSH);
  in_pos_ = in_len_ = 0;
}

void TerminalConsole::alert() {
  if (!active_ || handed_over_) return;
  const char* bell = cap(Cap::bel);
  if (bell == nullptr) bell = cap(Cap::flash);
  if (bell == nullptr) return;
  put(bell);
  send();
}

void on_fatal_signal(int sig) {
  // Another program running: it gets the signal (a crash asks it to end) and
  // a short while, then it is ended; it must not stay behind competing for
  // the terminal.
  end_running_child(sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT ? sig : SIGTERM);
  the_terminal.restore_from_signal();
  remove_temporary_files();
  // The default action of the signal, now that the terminal is back: the
  // program ends as the signal says (a crash still dumps its core).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void at_exit() {
  remove_temporary_files();
  the_terminal.end();
}

}  // namespace

Console& terminal_console() { return the_terminal; }

}  // namespace platform
