// The terminal console: the grid shown on the real terminal, and its keys.
// It joins the session (terminal_session), the screen update
// (terminal_screen) and the key decoder (terminal_keys), and keeps the
// keyboard buffer the screens read from.
#include "platform/terminal.h"

#include <sched.h>
#include <time.h>

#include <cstdint>

#include "platform/process.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_screen.h"
#include "platform/terminal_session.h"

namespace platform {

namespace {

constexpr unsigned kPollEvery = 32;   // key_ready calls between looks at the clock
constexpr long kPollMs = 3;           // and at least this long between looks at the terminal
constexpr long kPresentMs = 40;       // and between screen updates while nobody reads keys
constexpr int kQueueSize = 64;

long monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void at_exit();

class TerminalConsole final : public Console {
 public:
  TerminalConsole() { keys_.input = terminal_key_input(); }

  bool begin(char* why, size_t why_size) override;
  void end() override;
  void hand_over() override;
  void take_back() override;
  void report(const char* text, size_t n) override { report_message(session_, text, n); }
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

 protected:
  void before_scroll() override;
  void before_insert_line(int row) override;

 private:
  void present();
  void repaint();
  void resized();
  void stop_job();
  bool resize_queued() const;
  bool poll_key(bool wait);
  void push(QueuedKey k);

  TerminalSession session_;
  TerminalScreen display_;
  KeyDecoder keys_;
  int shift_ = 0;
  QueuedKey queue_[kQueueSize] = {};
  int head_ = 0;
  int count_ = 0;
  unsigned countdown_ = 0;
  long last_poll_ms_ = 0;
  long last_present_ms_ = 0;
  int errors_ = 0;
};

TerminalConsole the_terminal;

bool TerminalConsole::begin(char* why, size_t why_size) {
  if (session_.active) return true;
  if (!begin_session(session_, display_, why, why_size)) return false;
  // The rows above the label row, as many as a page of the list can use.
  screen_.rows = display_.lines - 1 < kMaxTextRows ? display_.lines - 1 : kMaxTextRows;
  display_.starting = true;
  start_key_input(keys_);
  fit_screen(display_, screen_.rows);
  note_restore_sequence(session_, display_.caps, display_.lines);

  for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
  session_.active = true;
  session_.handed_over = false;
  countdown_ = 0;
  last_poll_ms_ = 0;
  install_signal_handlers(session_, at_exit);
  return true;
}

void TerminalConsole::end() {
  if (!session_.active) return;
  end_session(session_, display_);
}

void TerminalConsole::hand_over() {
  if (!session_.active || session_.handed_over) return;
  hand_over_session(session_, display_);
}

void TerminalConsole::take_back() {
  if (!session_.active || !session_.handed_over) return;
  take_back_session(session_);
  forget_input(keys_);
  resized();
}

// The program's job stopped with the terminal given back (the shell's screen
// left as it was), and taken back on fg as after a hand-off.
void TerminalConsole::stop_job() {
  if (!session_.active || session_.handed_over) {
    resized();
    return;
  }
  hand_over_session(session_, display_, false);
  stop_now();
  take_back();
}

// Everything that changed since the last update, in one write: the first one
// also takes the terminal over (alternate screen, keypad, hidden cursor) and
// clears it.
void TerminalConsole::present() {
  if (!session_.active || session_.handed_over) return;
  if (too_small_) {
    draw_too_small(display_);
    last_present_ms_ = monotonic_ms();
    return;
  }
  update_terminal(display_, screen_);
  for (int r = 0; r < display_.rows_shown; ++r) screen_.dirty[r] = false;
  if (display_.lines > 0) screen_.labels_dirty = false;
  last_present_ms_ = monotonic_ms();
}

void TerminalConsole::repaint() {
  for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
  screen_.labels_dirty = true;
  display_.starting = true;
  present();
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
  terminal_size(display_.lines, display_.cols);
  const bool was_small = too_small_;
  too_small_ = too_small_for_screens(display_.cols, display_.lines);
  fit_screen(display_, screen_.rows);
  note_restore_sequence(session_, display_.caps, display_.lines);
  if (too_small_) {
    present();
    return;
  }
  int rows = display_.lines - 1 < kMaxTextRows ? display_.lines - 1 : kMaxTextRows;
  if ((was_small || rows != screen_.rows) && !resize_queued()) push({keys::resize, false});
  // Only the alternate screen and the keypad are already in force: the
  // screen is cleared and sent again.
  drop_output(display_);
  bool was_starting = display_.starting;
  display_.starting = false;
  if (!was_starting) {
    clear_terminal(display_);
    for (int r = 0; r < screen_.rows; ++r) screen_.dirty[r] = true;
    screen_.labels_dirty = true;
    present();
  } else {
    repaint();
  }
}

// The terminal moves its text rows up as the grid is about to, whatever they
// hold: the rows between the top and the label row scroll by one, and only
// the row that comes up blank is left to draw.
void TerminalConsole::before_scroll() {
  if (!session_.active || session_.handed_over) return;
  scroll_shown_up(display_);
}

// The rows from row down move one row down, the last text row lost, as the
// grid's do: scrolled back within a region that ends above the label row.
void TerminalConsole::before_insert_line(int row) {
  if (!session_.active || session_.handed_over) return;
  insert_shown_line(display_, row);
}

void TerminalConsole::push(QueuedKey k) {
  if (count_ == kQueueSize) return;  // a full keyboard buffer drops the key
  queue_[(head_ + count_) % kQueueSize] = k;
  ++count_;
}

// Reads from the terminal into the queue until one key came (wait) or nothing
// more is waiting; false when no key came.
bool TerminalConsole::poll_key(bool wait) {
  for (;;) {
    QueuedKey k;
    KeyRead got = read_terminal_key(keys_, wait ? -1 : 0, k);
    if (got == KeyRead::none) {
      if (!wait) return false;
      // A terminal that keeps failing is gone: end as on a hang-up.
      if (++errors_ > 100) input_gone(session_);
      continue;
    }
    errors_ = 0;
    if (got == KeyRead::key) {
      push(k);
      return true;
    }
    // A size change queues keys::resize when the screens must lay themselves
    // out anew. A stop asked for (Ctrl-Z) gives the terminal back, stops, and
    // on fg takes it back with the screen sent whole, as after a hand-off.
    if (got == KeyRead::resize) {
      if (stop_asked()) {
        stop_job();
      } else {
        resized();
      }
    }
    if (wait && count_ > 0) return true;  // a size change for the screens
  }
}

uint16_t TerminalConsole::read_key() {
  if (quitting_) return keys::quit;
  if (!session_.active || session_.handed_over) return keys::esc;  // no keyboard to read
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
      take_rows(display_.lines);
      fit_screen(display_, screen_.rows);
      return k.key;
    }
    if (!key_passes(k.key)) continue;
    shift_ = k.shift ? 1 : 0;
    const uint16_t key = as_read(k.key);
    key_char_ = key == keys::quit ? 0 : k.ch;
    return key;
  }
}

// Called once per line piece while a log is scanned: the clock is looked at
// only every few calls, the terminal every few milliseconds, and the screen
// is sent at most every few tens of milliseconds.
uint16_t TerminalConsole::key_ready() {
  if (quitting_) return keys::quit;
  if (!session_.active) return 0;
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
  return count_ == 0 ? 0 : as_read(queue_[head_].key);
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
  if (!session_.active || session_.handed_over) return;
  flush_terminal_input();
  forget_input(keys_);
}

void TerminalConsole::alert() {
  if (!session_.active || session_.handed_over) return;
  const char* bell = cap(display_.caps, Cap::bel);
  if (bell == nullptr) bell = cap(display_.caps, Cap::flash);
  if (bell == nullptr) return;
  put(display_, bell);
  send(display_);
}

void at_exit() {
  remove_temporary_files();
  the_terminal.end();
}

}  // namespace

Console& terminal_console() { return the_terminal; }

}  // namespace platform
