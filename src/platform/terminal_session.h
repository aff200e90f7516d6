// The terminal session: taking the terminal over, handing it to another
// program and taking it back, giving it back as the user had it (also from a
// signal handler), and the signals that come meanwhile.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

#include "platform/terminal_keys.h"
#include "platform/terminal_screen.h"

namespace platform {

constexpr size_t kDeferredBytes = 8192;
constexpr size_t kRestoreBytes = 256;

struct TerminalSession {
  bool active = false;
  bool handed_over = false;
  termios shell_modes{};  // the terminal's modes as the user's shell had them
  bool have_shell_modes = false;
  termios program_modes{};
  struct sigaction stop_action {};  // SIGTSTP's, kept while another program runs
  bool have_stop_action = false;
  // What gives the terminal back, ready for a signal handler.
  char restore[kRestoreBytes] = {};
  size_t restore_len = 0;
  // Messages for the error stream, kept while the terminal is taken over.
  char deferred[kDeferredBytes] = {};
  size_t deferred_len = 0;
};

// Takes the terminal over: checks that standard input and output are a
// terminal of a size the screens fit whose terminfo description can be read
// and names cursor addressing, sets the program's modes and readies the screen update (ts.lines, ts.cols
// and its strings). Nothing is sent yet: the first update takes over the
// screen. False with a reason in why when the terminal cannot be used.
bool begin_session(TerminalSession& s, TerminalScreen& ts, char* why, size_t why_size);
// Readies the keys: the key sequences of the terminal's description with the
// decoder's own, and the size changes, which interrupt a key read and are answered by it.
void start_key_input(KeyDecoder& keys);
// The real terminal's input for the key decoder: poll(2) and read(2) on
// standard input, and the size changes that SIGWINCH reports.
KeyInput terminal_key_input();
// Forgets a size change that came before now.
void forget_size_change();
// Whether the user asked for a stop (Ctrl-Z) since the last call. The key
// read comes back as after a size change when one was asked for.
bool stop_asked();
// Stops the program's job until the shell continues it (fg). The terminal
// must be handed over first (hand_over_session), and taken back after.
void stop_now();
// The terminal's size as the kernel has it; false when it cannot say.
bool terminal_size(int& lines, int& cols);
// Notes what gives the terminal of this many lines back (attributes off, the
// scroll region whole, the cursor on the bottom row and shown, the keypad
// and the alternate screen left), ready for a signal handler.
void note_restore_sequence(TerminalSession& s, const TerminalCaps& caps, int lines);
// The keyboard's buffer in the kernel emptied.
void flush_terminal_input();
// Installs, once, the handlers that give the terminal back on a fatal signal,
// and at_exit for the program's normal end.
void install_signal_handlers(TerminalSession& s, void (*at_exit)());

// Gives the terminal back as the user had it, and writes the messages kept.
void end_session(TerminalSession& s, TerminalScreen& ts);
// The terminal as the user had it, on a cleared screen (with cleared false:
// the shell's screen as it was, for a stop), for another program; job control
// is the other program's while it runs.
void hand_over_session(TerminalSession& s, TerminalScreen& ts, bool cleared = true);
// The program's own modes and job control again after another program; the
// screen is then sent again whole.
void take_back_session(TerminalSession& s);
// Keys one at a time, unechoed, the return key as it is.
void set_program_modes(TerminalSession& s);
// A message for the error stream, converted to the locale; kept while the
// terminal is taken over and written once it is given back.
void report_message(TerminalSession& s, const char* text, size_t n);
// Gives the terminal back from a signal handler: only async-signal-safe calls.
void restore_from_signal(TerminalSession& s);
// The terminal's input has ended for good (a hang-up, also one with SIGHUP
// ignored under nohup): the program ends as on SIGHUP, with exit code 129.
[[noreturn]] void input_gone(TerminalSession& s);

}  // namespace platform
