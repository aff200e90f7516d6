#include "platform/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/process.h"

namespace platform {

namespace {

// The session a fatal signal gives back.
TerminalSession* signalled_session = nullptr;

// The terminal's size changed (SIGWINCH); the key read hears of it.
volatile sig_atomic_t size_changed = 0;
void on_size_change(int) { size_changed = 1; }

// The user asked for a stop (SIGTSTP, Ctrl-Z): the key read hears of it as of
// a size change, and the console stops the program there, with the terminal
// given back first (stop_asked).
volatile sig_atomic_t stop_wanted = 0;
void on_stop(int) {
  stop_wanted = 1;
  size_changed = 1;
}

int poll_stdin(void*, int timeout_ms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r < 0) return errno == EINTR ? -2 : -1;
  return r == 0 ? 0 : 1;
}

long read_stdin(void*, unsigned char* to, size_t n) {
  ssize_t r = ::read(STDIN_FILENO, to, n);
  if (r < 0) return errno == EINTR ? -2 : -1;
  if (r == 0) return -1;
  return static_cast<long>(r);
}

bool take_size_change(void*) {
  if (!size_changed) return false;
  size_changed = 0;
  return true;
}

bool size_refused(int cols, int rows, char* why, size_t why_size) {
  if (cols >= kColumns && rows >= kMinRows) return false;
  std::snprintf(why, why_size,
                "veldis: the terminal has %d columns and %d rows; at least %d x %d are needed\n", cols, rows,
                kColumns, kMinRows);
  return true;
}

// Why the description could not be read, when it is not the description
// missing (the one reason the first line names): a second line, such as
// "veldis: the description of xterm cannot be read: Too many open files".
// setupterm says nothing of its reasons; its description could not be read
// when no file can be opened at all.
void say_what_failed(char* to, size_t size, const char* term) {
  int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    return;
  }
  std::snprintf(to, size, "veldis: the description of %s cannot be read: %s\n", term != nullptr ? term : "",
                reason_of(errno));
}

void write_deferred(TerminalSession& s) {
  size_t off = 0;
  while (off < s.deferred_len) {
    ssize_t r = ::write(STDERR_FILENO, s.deferred + off, s.deferred_len - off);
    if (r <= 0) break;
    off += static_cast<size_t>(r);
  }
  s.deferred_len = 0;
}

void give_back_modes(TerminalSession& s) {
  if (s.have_shell_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &s.shell_modes);
}

void on_fatal_signal(int sig) {
  // Another program running: it gets the signal (a crash asks it to end) and
  // a short while, then it is ended; it must not stay behind competing for
  // the terminal.
  end_running_child(sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT ? sig : SIGTERM);
  if (signalled_session != nullptr) restore_from_signal(*signalled_session);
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

}  // namespace

bool begin_session(TerminalSession& s, TerminalScreen& ts, char* why, size_t why_size) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::snprintf(why, why_size, "veldis: standard input and output must be a terminal\n");
    return false;
  }
  // The size is checked before anything is sent to the terminal.
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      size_refused(ws.ws_col, ws.ws_row, why, why_size))
    return false;
  s.have_shell_modes = tcgetattr(STDIN_FILENO, &s.shell_modes) == 0;
  std::fflush(stdout);
  // The description TERM names now (one of an earlier session given up).
  const char* name = std::getenv("TERM");
  if (!read_description(STDOUT_FILENO)) {
    int n = std::snprintf(why, why_size, "veldis: the terminal cannot be used (TERM=%s)\n", name ? name : "");
    if (n > 0 && static_cast<size_t>(n) < why_size) say_what_failed(why + n, why_size - n, name);
    return false;
  }
  // Without cursor addressing (TERM=dumb and the like) no screen can be drawn.
  if (terminal_string("cup") == nullptr) {
    std::snprintf(why, why_size, "veldis: the terminal cannot be used (TERM=%s)\n", name ? name : "");
    forget_description();
    return false;
  }
  ts.lines = ws.ws_row > 0 ? ws.ws_row : terminal_number("lines");
  ts.cols = ws.ws_col > 0 ? ws.ws_col : terminal_number("cols");
  if (size_refused(ts.cols, ts.lines, why, why_size)) {
    forget_description();
    return false;
  }
  set_program_modes(s);
  prepare_screen(ts);
  return true;
}

void start_key_input(KeyDecoder& keys) {
  load_terminal_keys();
  // The size change interrupts a key read (no restart), as under curses.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_size_change;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  size_changed = 0;
  // A stop the shell made us ignore (no job control) stays ignored.
  struct sigaction old;
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
    sa.sa_handler = on_stop;
    sigaction(SIGTSTP, &sa, nullptr);
  }
  stop_wanted = 0;
  forget_input(keys);
}

bool stop_asked() {
  if (!stop_wanted) return false;
  stop_wanted = 0;
  return true;
}

void stop_now() {
  // The whole job stops, as the shell stops it; the stop's own action is in
  // force while the terminal is handed over (hand_over_session).
  ::kill(0, SIGTSTP);
}

KeyInput terminal_key_input() {
  KeyInput in;
  in.poll = poll_stdin;
  in.read = read_stdin;
  in.size_changed = take_size_change;
  return in;
}

void forget_size_change() { size_changed = 0; }

bool terminal_size(int& lines, int& cols) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  lines = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

// Keys one at a time, unechoed, the return key as it is: what curses calls
// cbreak, noecho and nonl.
void set_program_modes(TerminalSession& s) {
  if (!s.have_shell_modes) return;
  s.program_modes = s.shell_modes;
  s.program_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  s.program_modes.c_lflag |= ISIG;
  s.program_modes.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  s.program_modes.c_cc[VMIN] = 1;
  s.program_modes.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &s.program_modes);
}

// What endwin would send, kept ready for a signal handler: attributes off,
// the cursor to the bottom row and visible, the keypad and the alternate
// screen left.
void note_restore_sequence(TerminalSession& s, const TerminalCaps& caps, int lines) {
  s.restore_len = 0;
  append_cap(s.restore, sizeof s.restore, s.restore_len, "sgr0");
  const char* csr = cap(caps, Cap::csr);
  if (csr != nullptr && lines > 0) {
    char* whole = tiparm(csr, 0, lines - 1);
    size_t n = whole != nullptr ? std::strlen(whole) : 0;
    if (n > 0 && s.restore_len + n < sizeof s.restore) {
      std::memcpy(s.restore + s.restore_len, whole, n);
      s.restore_len += n;
    }
  }
  const char* cup = terminal_string("cup");
  if (cup != nullptr) {
    char* moved = tiparm(cup, lines > 0 ? lines - 1 : 0, 0);
    if (moved != nullptr) append_plain(s.restore, sizeof s.restore, s.restore_len, moved);
  }
  // Without an alternate screen the program's screen would stay under the
  // prompt and any message: it is cleared.
  if (!has_alternate_screen()) append_cap(s.restore, sizeof s.restore, s.restore_len, "clear");
  append_cap(s.restore, sizeof s.restore, s.restore_len, "cnorm");
  append_cap(s.restore, sizeof s.restore, s.restore_len, "rmkx");
  append_cap(s.restore, sizeof s.restore, s.restore_len, "rmcup");
}

void flush_terminal_input() {
  tcflush(STDIN_FILENO, TCIFLUSH);
}

void install_signal_handlers(TerminalSession& s, void (*at_exit)()) {
  signalled_session = &s;
  static bool handlers = false;
  if (handlers) return;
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

void end_session(TerminalSession& s, TerminalScreen& ts) {
  if (!s.handed_over) {
    if (!ts.starting) {
      ts.out.append(s.restore, s.restore_len);
      send(ts);
    }
    give_back_modes(s);
  }
  std::fflush(stdout);
  s.active = false;
  s.handed_over = false;
  write_deferred(s);
  // The screens showed '?' for every Japanese character: say why, once the
  // terminal is back.
  std::string hint = locale_hint();
  if (!hint.empty()) {
    std::fwrite(hint.data(), 1, hint.size(), stderr);
    std::fflush(stderr);
  }
}

void hand_over_session(TerminalSession& s, TerminalScreen& ts, bool cleared) {
  // The terminal as the user had it, on a cleared screen without the label
  // row, in one write.
  if (!ts.starting) ts.out.append(s.restore, s.restore_len);
  if (cleared) put(ts, cap(ts.caps, Cap::clear));
  send(ts);
  give_back_modes(s);
  ts.starting = true;
  s.handed_over = true;
  // Job control belongs to the other program while it runs: its process
  // group has the terminal (run_program), and a stop of this program (its
  // job stopping along with the other program's, or a stop sent to it) has
  // the default action, so that on fg it stays out of the terminal (a stop
  // handler of its own that took the terminal back would do so at once).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  s.have_stop_action = sigaction(SIGTSTP, &dfl, &s.stop_action) == 0;
}

void take_back_session(TerminalSession& s) {
  s.handed_over = false;
  if (s.have_stop_action) sigaction(SIGTSTP, &s.stop_action, nullptr);
  s.have_stop_action = false;
  // Every mode of the program's own again, whatever the other program (or a
  // stop and fg in between) left.
  set_program_modes(s);
  // The other program may have left the terminal at another size: the
  // screens hear of it as of any size change (one that came while it ran
  // included).
  forget_size_change();
}

// Messages are kept while the terminal is taken over, and written once it is
// given back, so that they stay readable after the screen has gone.
void report_message(TerminalSession& s, const char* text, size_t n) {
  std::string converted = sjis_to_locale(text, n);
  if (s.active) {
    size_t take = converted.size();
    if (take > kDeferredBytes - s.deferred_len) take = kDeferredBytes - s.deferred_len;
    std::memcpy(s.deferred + s.deferred_len, converted.data(), take);
    s.deferred_len += take;
  } else {
    std::fwrite(converted.data(), 1, converted.size(), stderr);
    std::fflush(stderr);
  }
}

void restore_from_signal(TerminalSession& s) {
  if (s.active && !s.handed_over) {
    size_t off = 0;
    while (off < s.restore_len) {
      ssize_t r = ::write(STDOUT_FILENO, s.restore + off, s.restore_len - off);
      if (r <= 0) break;
      off += static_cast<size_t>(r);
    }
    if (s.have_shell_modes) tcsetattr(STDIN_FILENO, TCSANOW, &s.shell_modes);
  } else if (s.active && s.have_shell_modes) {
    // Handed over: the other program may have left the terminal in modes of
    // its own; the user's shell gets its own back.
    tcsetattr(STDIN_FILENO, TCSANOW, &s.shell_modes);
  }
  s.active = false;
  write_deferred(s);
}

void input_gone(TerminalSession& s) {
  struct sigaction old;
  // Our handler gives back what it can and ends by the signal itself.
  if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) std::raise(SIGHUP);
  // Ignored (or blocked): the same ending by hand.
  restore_from_signal(s);
  remove_temporary_files();
  _exit(128 + SIGHUP);
}

}  // namespace platform
