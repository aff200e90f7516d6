#include "platform/terminal.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <deque>
#include <string>

#include "platform/sjis.h"

namespace platform {

namespace {

// Key words: scan code << 8 | character code.
constexpr uint16_t kReturn = 0x1C0D;
constexpr uint16_t kEsc = 0x001B;
constexpr uint16_t kSpace = 0x3420;
constexpr uint16_t kRollUp = 0x3600;
constexpr uint16_t kRollDown = 0x3700;
constexpr uint16_t kUp = 0x3A00;
constexpr uint16_t kLeft = 0x3B00;
constexpr uint16_t kRight = 0x3C00;
constexpr uint16_t kDown = 0x3D00;
constexpr uint8_t kNoScan = 0xFF;

// Scan codes of the letters a … z on the PC-98 keyboard.
constexpr uint8_t kLetterScan[26] = {
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,  // a … m
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,  // n … z
};

struct KeyMapping {
  int curses_key;
  uint16_t key;
  bool shift;
};

// Keys that curses reports as key codes.
const KeyMapping kKeyTable[] = {
    {KEY_ENTER, kReturn, false},      {KEY_NPAGE, kRollUp, false},     {KEY_PPAGE, kRollDown, false},
    {KEY_SNEXT, kRollUp, true},       {KEY_SPREVIOUS, kRollDown, true}, {KEY_UP, kUp, false},
    {KEY_DOWN, kDown, false},         {KEY_LEFT, kLeft, false},        {KEY_RIGHT, kRight, false},
    {KEY_F(1), 0x6200, false},        {KEY_F(2), 0x6300, false},       {KEY_F(3), 0x6400, false},
    {KEY_F(4), 0x6500, false},        {KEY_F(5), 0x6600, false},       {KEY_F(6), 0x6700, false},
    {KEY_F(7), 0x6800, false},        {KEY_F(8), 0x6900, false},       {KEY_F(9), 0x6A00, false},
    {KEY_F(10), 0x6B00, false},
};

// Colour numbers 0 … 7 as curses colours.
const short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

struct QueuedKey {
  uint16_t key;
  bool shift;
};

class TerminalConsole;
TerminalConsole* taken = nullptr;  // the terminal while it is taken over
void give_back_on_signal(int sig);
void give_back_at_exit();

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

  void emergency_end();

 protected:
  void before_scroll() override;
  void before_insert_line(int row) override;

 private:
  void present();
  void sync_rows();
  void draw_row(int r);
  void draw_labels();
  void repaint();
  bool decode(int kind, wint_t ch, QueuedKey& out);
  bool poll_key(bool wait);

  WINDOW* text_ = nullptr;
  WINDOW* labels_ = nullptr;
  bool active_ = false;
  bool handed_over_ = false;
  int shift_ = 0;
  std::deque<QueuedKey> queue_;
  std::string deferred_;
  unsigned poll_calls_ = 0;
  long last_poll_ms_ = 0;
  long last_present_ms_ = 0;
  int errors_ = 0;
};

attr_t cell_attr(const Cell& c) { return c.reverse ? A_REVERSE : A_NORMAL; }

void put_char(WINDOW* w, int y, int x, uint32_t uc, attr_t attr, short pair) {
  wchar_t text[2] = {static_cast<wchar_t>(uc), 0};
  cchar_t cc;
  setcchar(&cc, text, attr, pair, nullptr);
  mvwadd_wch(w, y, x, &cc);
}

// Draws cells as the terminal's characters so that every byte keeps one
// column: a narrow form of a double-byte character is padded with a blank,
// and what does not convert (a cut lead byte, an unmapped code, a control
// byte) shows '?' in its place.
void draw_cells(WINDOW* w, int y, int x0, const Cell* cells, int n) {
  for (int c = 0; c < n;) {
    const Cell& cell = cells[c];
    attr_t attr = cell_attr(cell);
    short pair = static_cast<short>(cell.color + 1);
    int x = x0 + c;
    if (cell.part == CellPart::lead && c + 1 < n && cells[c + 1].part == CellPart::trail) {
      uint32_t uc = sjis_pair_to_unicode(cell.byte, cells[c + 1].byte);
      int width = uc ? wcwidth(static_cast<wchar_t>(uc)) : -1;
      if (width == 2) {
        put_char(w, y, x, uc, attr, pair);
      } else if (width == 1) {
        put_char(w, y, x, uc, attr, pair);
        put_char(w, y, x + 1, ' ', attr, pair);
      } else {
        put_char(w, y, x, '?', attr, pair);
        put_char(w, y, x + 1, '?', attr, pair);
      }
      c += 2;
      continue;
    }
    uint32_t uc = cell.part == CellPart::single ? sjis_single_to_unicode(cell.byte) : 0;
    if (uc == 0 || wcwidth(static_cast<wchar_t>(uc)) != 1) uc = '?';
    put_char(w, y, x, uc, attr, pair);
    ++c;
  }
}

bool TerminalConsole::begin(char* why, size_t why_size) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::snprintf(why, why_size, "veldis: standard input and output must be a terminal\n");
    return false;
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      (ws.ws_col < kColumns || ws.ws_row < kMinRows)) {
    std::snprintf(why, why_size, "veldis: the terminal has %d columns and %d rows; at least %d x %d are needed\n",
                  ws.ws_col, ws.ws_row, kColumns, kMinRows);
    return false;
  }
  set_escdelay(25);
  if (initscr() == nullptr) {
    std::snprintf(why, why_size, "veldis: the terminal cannot be used (TERM=%s)\n",
                  std::getenv("TERM") ? std::getenv("TERM") : "");
    return false;
  }
  if (COLS < kColumns || LINES < kMinRows) {
    endwin();
    std::snprintf(why, why_size, "veldis: the terminal has %d columns and %d rows; at least %d x %d are needed\n",
                  COLS, LINES, kColumns, kMinRows);
    return false;
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    bool bright = COLORS >= 16;
    for (short n = 0; n < 8; ++n) {
      short fg = kCursesColor[n];
      if (bright && n != 0) fg = static_cast<short>(fg + 8);
      init_pair(static_cast<short>(n + 1), fg, COLOR_BLACK);
    }
  }
  screen_.rows = LINES - 1 < kMaxTextRows ? LINES - 1 : kMaxTextRows;
  text_ = newwin(screen_.rows, kColumns, 0, 0);
  labels_ = newwin(1, kColumns, LINES - 1, 0);
  keypad(text_, TRUE);
  meta(text_, TRUE);
  idlok(text_, TRUE);
  leaveok(text_, TRUE);
  leaveok(labels_, TRUE);
  define_key("\033[6;2~", KEY_SNEXT);
  define_key("\033[5;2~", KEY_SPREVIOUS);
  curs_set(0);
  for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
  active_ = true;
  taken = this;
  static bool handlers = false;
  if (!handlers) {
    handlers = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      std::signal(sig, give_back_on_signal);
    std::atexit(give_back_at_exit);
  }
  return true;
}

void TerminalConsole::end() {
  if (!active_) return;
  curs_set(1);
  endwin();
  active_ = false;
  taken = nullptr;
  if (!deferred_.empty()) {
    std::fwrite(deferred_.data(), 1, deferred_.size(), stderr);
    std::fflush(stderr);
    deferred_.clear();
  }
}

void TerminalConsole::emergency_end() {
  if (active_ && !handed_over_) endwin();
  active_ = false;
  if (!deferred_.empty()) {
    ssize_t ignored = ::write(STDERR_FILENO, deferred_.data(), deferred_.size());
    (void)ignored;
  }
}

void TerminalConsole::hand_over() {
  if (!active_) return;
  present();
  endwin();
  // The other program starts on a cleared screen, without the label row.
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
  handed_over_ = true;
}

void TerminalConsole::take_back() {
  if (!active_) return;
  handed_over_ = false;
  repaint();
}

void TerminalConsole::report(const char* text, size_t n) {
  std::string converted = sjis_to_locale(text, n);
  if (active_) {
    deferred_ += converted;
  } else {
    std::fwrite(converted.data(), 1, converted.size(), stderr);
    std::fflush(stderr);
  }
}

void TerminalConsole::sync_rows() {
  for (int r = 0; r < screen_.rows; ++r) {
    if (screen_.dirty[r]) draw_row(r);
  }
}

void TerminalConsole::draw_row(int r) {
  draw_cells(text_, r, 0, screen_.cells[r], kColumns);
  screen_.dirty[r] = false;
}

void TerminalConsole::draw_labels() {
  werase(labels_);
  bool any = false;
  for (int n = 0; n < 10; ++n) any = any || screen_.fkeys[n * kFkeyEntry] != 0;
  if (any) {
    for (int n = 0; n < 10; ++n) {
      int x = n * 8;
      char number[3];
      std::snprintf(number, sizeof number, "%2d", n + 1);
      Cell cells[5];
      for (int k = 0; k < 2; ++k) put_char(labels_, 0, x + k, static_cast<uint8_t>(number[k]), A_NORMAL, 8);
      const uint8_t* entry = screen_.fkeys + n * kFkeyEntry;
      bool ended = false;
      for (int k = 0; k < 5; ++k) {
        if (entry[k] == 0) ended = true;
        cells[k].byte = ended ? ' ' : entry[k];
        cells[k].color = 7;
        cells[k].reverse = true;
        cells[k].part = CellPart::single;
      }
      for (int k = 0; k + 1 < 5; ++k) {
        if (cells[k].part == CellPart::single && is_lead_byte(cells[k].byte) && cells[k + 1].byte >= 0x40) {
          cells[k].part = CellPart::lead;
          cells[k + 1].part = CellPart::trail;
          ++k;
        }
      }
      draw_cells(labels_, 0, x + 2, cells, 5);
      put_char(labels_, 0, x + 7, ' ', A_NORMAL, 8);
    }
  }
  screen_.labels_dirty = false;
}

void TerminalConsole::present() {
  if (!active_ || handed_over_) return;
  sync_rows();
  if (screen_.labels_dirty) draw_labels();
  wnoutrefresh(text_);
  wnoutrefresh(labels_);
  doupdate();
  last_present_ms_ = now_ms();
}

void TerminalConsole::repaint() {
  clearok(curscr, TRUE);
  for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
  werase(stdscr);
  wnoutrefresh(stdscr);
  touchwin(text_);
  touchwin(labels_);
  curs_set(0);
  present();
}

// The window mirrors the grid's moves, so the terminal moves its rows too
// instead of having every row sent again.
void TerminalConsole::before_scroll() {
  if (!active_) return;
  sync_rows();
  scrollok(text_, TRUE);
  wscrl(text_, 1);
  scrollok(text_, FALSE);
}

void TerminalConsole::before_insert_line(int row) {
  if (!active_) return;
  sync_rows();
  wmove(text_, row, 0);
  winsertln(text_);
}

bool TerminalConsole::decode(int kind, wint_t ch, QueuedKey& out) {
  if (kind == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      repaint();
      return false;
    }
    for (const KeyMapping& m : kKeyTable) {
      if (m.curses_key == static_cast<int>(ch)) {
        out = {m.key, m.shift};
        return true;
      }
    }
    out = {static_cast<uint16_t>(kNoScan << 8), false};
    return true;
  }
  if (ch == '\r' || ch == '\n') {
    out = {kReturn, false};
  } else if (ch == 27) {
    out = {kEsc, false};
  } else if (ch == ' ') {
    out = {kSpace, false};
  } else if (ch < 128 && std::isalpha(static_cast<int>(ch))) {
    int lower = std::tolower(static_cast<int>(ch));
    out = {static_cast<uint16_t>(kLetterScan[lower - 'a'] << 8 | (ch & 0xFF)), false};
  } else {
    out = {static_cast<uint16_t>(kNoScan << 8 | (ch < 128 ? ch : 0)), false};
  }
  return true;
}

// Reads one key from the terminal into the queue; false when none came.
bool TerminalConsole::poll_key(bool wait) {
  for (;;) {
    wtimeout(text_, wait ? -1 : 0);
    wint_t ch = 0;
    int kind = wget_wch(text_, &ch);
    if (kind == ERR) {
      if (!wait) return false;
      // A terminal that keeps failing is gone: end as on a hang-up.
      if (++errors_ > 1000) std::raise(SIGHUP);
      continue;
    }
    errors_ = 0;
    QueuedKey k;
    if (decode(kind, ch, k)) {
      queue_.push_back(k);
      return true;
    }
    if (!wait) return false;
  }
}

uint16_t TerminalConsole::read_key() {
  if (queue_.empty()) {
    present();
    poll_key(true);
  }
  QueuedKey k = queue_.front();
  queue_.pop_front();
  shift_ = k.shift ? 1 : 0;
  return k.key;
}

// Called once per line piece while a log is scanned: the terminal itself is
// looked at only every few milliseconds, and the screen sent at most every few
// tens of milliseconds.
uint16_t TerminalConsole::key_ready() {
  if (queue_.empty() && (++poll_calls_ & 127) == 0) {
    long now = now_ms();
    if (now - last_poll_ms_ >= 3) {
      last_poll_ms_ = now;
      if (now - last_present_ms_ >= 40) present();
      poll_key(false);
    }
  }
  return queue_.empty() ? 0 : queue_.front().key;
}

void TerminalConsole::flush_keys() {
  queue_.clear();
  if (active_) flushinp();
}

TerminalConsole the_terminal;

void give_back_on_signal(int sig) {
  the_terminal.emergency_end();
  if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT) _exit(128 + sig);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void give_back_at_exit() { the_terminal.end(); }

}  // namespace

Console& terminal_console() { return the_terminal; }

}  // namespace platform
