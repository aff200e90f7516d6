// The terminal's keys: whatever way the bytes come (several keys in one piece,
// a sequence cut in two, ESC alone, a character of several bytes, bytes that
// name no key), each key is read once, in order, and nothing else is.
//
// The key decoder runs in a child on a pseudo-terminal, where the terminal
// console has taken the terminal over (TERM=xterm-256color unless a case
// names another, so the decoder knows the key sequences of that terminal's
// description, and its own), but it reads from a scripted terminal instead: bytes that arrive at named milliseconds
// of a clock of the script's own, which moves only when the decoder waits.
// So the 25 ms the decoder waits for the rest of a sequence is judged
// exactly, and no case depends on how busy the machine is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/grid_console.h"
#include "platform/keys.h"
#include "platform/terminal_keys.h"
#include "support/pty_console.h"

namespace {

using platform::KeyDecoder;
using platform::KeyInput;
using platform::KeyRead;
using platform::QueuedKey;

constexpr char kReady[] = "\033]777;\a";
constexpr char kReportStart[] = "\033]779;";

// What the scripted terminal sends: bytes, or a size change, at a time.
struct Piece {
  long at_ms;
  std::string bytes;
  bool resize = false;
};

// A terminal that sends its pieces at their times. Waiting moves its clock:
// a poll to the first piece within the time given (else by the whole time),
// a read to the next piece. A size change interrupts a wait as a signal
// does. Once every piece is read, a read finds the end (a hang-up).
struct ScriptedTerminal {
  std::vector<Piece> pieces;
  size_t next = 0;      // the first piece not yet arrived
  std::string waiting;  // arrived, not yet read
  bool resized = false; // a size change arrived, not yet asked for
  long now = 0;

  // The pieces due by now arrive; true when a size change was among them.
  bool arrive() {
    bool interrupted = false;
    while (next < pieces.size() && pieces[next].at_ms <= now) {
      if (pieces[next].resize) {
        resized = interrupted = true;
      } else {
        waiting += pieces[next].bytes;
      }
      ++next;
    }
    return interrupted;
  }
  static ScriptedTerminal& of(void* context) { return *static_cast<ScriptedTerminal*>(context); }
  static int poll(void* context, int timeout_ms) {
    ScriptedTerminal& t = of(context);
    if (t.arrive()) return -2;
    if (!t.waiting.empty()) return 1;
    if (t.next < t.pieces.size() && t.pieces[t.next].at_ms <= t.now + timeout_ms) {
      t.now = t.pieces[t.next].at_ms;
      if (t.arrive()) return -2;
      return 1;
    }
    t.now += timeout_ms;
    return 0;
  }
  static long read(void* context, unsigned char* to, size_t n) {
    ScriptedTerminal& t = of(context);
    if (t.arrive()) return -2;
    if (t.waiting.empty()) {
      if (t.next == t.pieces.size()) return -1;
      t.now = t.pieces[t.next].at_ms;
      if (t.arrive()) return -2;
    }
    size_t k = std::min(n, t.waiting.size());
    std::memcpy(to, t.waiting.data(), k);
    t.waiting.erase(0, k);
    return static_cast<long>(k);
  }
  static bool size_changed(void* context) {
    ScriptedTerminal& t = of(context);
    bool r = t.resized;
    t.resized = false;
    return r;
  }
  KeyInput input() {
    KeyInput in;
    in.context = this;
    in.poll = poll;
    in.read = read;
    in.size_changed = size_changed;
    return in;
  }
};

// What one read gave, and when by the script's clock.
struct Event {
  enum class Kind : char { key = 'k', resize = 'r', nothing = 'n', end = 'e' } kind;
  unsigned key = 0;
  unsigned ch = 0;
  int shift = 0;
  long at_ms = 0;
};

Event key_at(long at_ms, KeyWord key, unsigned ch = 0, int shift = 0) {
  return {Event::Kind::key, key, ch, shift, at_ms};
}
Event resize_at(long at_ms) { return {Event::Kind::resize, 0, 0, 0, at_ms}; }
Event nothing_at(long at_ms) { return {Event::Kind::nothing, 0, 0, 0, at_ms}; }
Event end_at(long at_ms) { return {Event::Kind::end, 0, 0, 0, at_ms}; }

std::string describe(const Event& e) {
  char s[64];
  std::snprintf(s, sizeof s, "%c key=%04x ch=%x shift=%d at %ld ms", static_cast<char>(e.kind), e.key, e.ch, e.shift,
                e.at_ms);
  return s;
}

// A case: the script, and how it is read. Without looks the keys are read as
// the screens wait for them (no time limit) until the end; each look asks
// for a key without waiting for its first byte, as a scan asks between its
// pieces, and is answered by a key or by nothing.
struct Case {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<Event> want;
  std::vector<bool> looks = {};  // per read: true for a look; past its end, reads
};

std::vector<Event> decode_script(const Case& c) {
  ScriptedTerminal t;
  t.pieces = c.pieces;
  KeyDecoder d;
  d.input = t.input();
  std::vector<Event> got;
  for (size_t n = 0; n < 400; ++n) {
    const bool look = n < c.looks.size() && c.looks[n];
    for (;;) {
      QueuedKey k{};
      KeyRead r = platform::read_terminal_key(d, look ? 0 : -1, k);
      if (r == KeyRead::nothing) continue;  // dropped bytes: the read goes on
      if (r == KeyRead::key) got.push_back({Event::Kind::key, k.key, k.ch, k.shift ? 1 : 0, t.now});
      if (r == KeyRead::resize) got.push_back(resize_at(t.now));
      if (r == KeyRead::none) got.push_back(look ? nothing_at(t.now) : end_at(t.now));
      break;
    }
    if (got.back().kind == Event::Kind::end) break;
  }
  return got;
}

// Every case decoded in one child on the pseudo-terminal with this TERM; the
// events of each.
std::vector<std::vector<Event>> decode_in_terminal(const std::vector<Case>& cases, const char* term) {
  pty_console::Result r = pty_console::run([&](platform::Console&) {
    std::string report = kReportStart;
    for (const Case& c : cases) {
      for (const Event& e : decode_script(c)) {
        char item[64];
        std::snprintf(item, sizeof item, "%c,%x,%x,%d,%ld;", static_cast<char>(e.kind), e.key, e.ch, e.shift,
                      e.at_ms);
        report += item;
      }
      report += "|";
    }
    report += "\a";
    for (size_t off = 0; off < report.size();) {
      ssize_t n = write(STDOUT_FILENO, report.data() + off, report.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }, nullptr, 25, 80, term);
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::vector<Event>> out;
  size_t at = r.output.find(kReportStart);
  if (at == std::string::npos) return out;
  at += std::strlen(kReportStart);
  size_t end = r.output.find('\a', at);
  const std::string report = r.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::vector<Event> events;
  for (size_t p = 0; p < report.size();) {
    if (report[p] == '|') {
      out.push_back(events);
      events.clear();
      ++p;
      continue;
    }
    size_t semi = report.find(';', p);
    if (semi == std::string::npos) break;
    char kind = 0;
    Event e{};
    if (std::sscanf(report.c_str() + p, "%c,%x,%x,%d,%ld", &kind, &e.key, &e.ch, &e.shift, &e.at_ms) != 5) break;
    e.kind = static_cast<Event::Kind>(kind);
    events.push_back(e);
    p = semi + 1;
  }
  return out;
}

void check_cases(const std::vector<Case>& cases, const char* term = "xterm-256color") {
  std::vector<std::vector<Event>> got = decode_in_terminal(cases, term);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<Event>& want = cases[i].want;
    for (size_t k = 0; k < want.size() || k < got[i].size(); ++k) {
      std::string w = k < want.size() ? describe(want[k]) : "(none)";
      std::string g = k < got[i].size() ? describe(got[i][k]) : "(none)";
      EXPECT_EQ(g, w) << "read " << k;
    }
  }
}

constexpr KeyWord kUnknown = keys::unknown;

TEST(TerminalKeys, EachKeyOnceWhateverWayItsBytesCome) {
  check_cases({
      {"four keys in one piece",
       {{0, "\033OB\033OB\033[6~j"}},
       {key_at(0, keys::down), key_at(0, keys::down), key_at(0, keys::roll_up), key_at(0, keys::letter('j'), 'j'),
        end_at(0)}},
      {"a sequence cut in two, its rest in time",
       {{0, "\033O"}, {5, "A"}},
       {key_at(5, keys::up), end_at(5)}},
      {"a character of three bytes: a key no screen knows, with its character",
       {{0, "\xE3\x81\x82"}},
       {key_at(0, kUnknown, 0x3042), end_at(0)}},
      {"Shift+PageDown, the decoder's own sequence, and the rxvt form",
       {{0, "\033[6;2~"}, {10, "\033[5$"}},
       {key_at(0, keys::roll_up, 0, 1), key_at(10, keys::roll_down, 0, 1), end_at(10)}},
      {"a sequence that names no key is dropped",
       {{0, "\033[99x"}, {20, "j"}},
       {key_at(20, keys::letter('j'), 'j'), end_at(20)}},
      {"a byte that begins no character is dropped",
       {{0, "\xFF"}, {20, "j"}},
       {key_at(20, keys::letter('j'), 'j'), end_at(20)}},
      {"ESC twice: two keys, the second once the wait after it is over",
       {{0, "\033\033"}, {60, "q"}},
       {key_at(0, keys::esc), key_at(25, keys::esc), key_at(60, keys::letter('q'), 'q'), end_at(60)}},
      {"the cursor keys in the form terminfo does not name, and with SHIFT",
       {{0, "\033[B"}, {10, "\033[1;2B"}},
       {key_at(0, keys::down), key_at(10, keys::down, 0, 1), end_at(10)}},
      {"Alt with a letter: one key no screen knows, neither ESC nor the letter",
       {{0, "\033a"}, {10, "j"}},
       {key_at(0, kUnknown), key_at(10, keys::letter('j'), 'j'), end_at(10)}},
      {"the keys the screens name by character; DEL is the backspace key the terminal's description names",
       {{0, "\r \x7f\b/?J"}},
       {key_at(0, keys::enter, '\r'), key_at(0, keys::space, ' '), key_at(0, keys::backspace),
        key_at(0, keys::backspace, '\b'), key_at(0, keys::slash, '/'), key_at(0, keys::question, '?', 1),
        key_at(0, keys::letter('J'), 'J', 1), end_at(0)}},
  });
}

// The key sequences are those the terminal's description names, each key by
// the capability its row maps (kf1, kcuu1, kbs …), and every other key it
// names (extended ones too) consumed whole as a key no screen knows: the same
// bytes are another key, or none, under another TERM.
TEST(TerminalKeys, TheSequencesAreThoseOfTheTerminalsDescription) {
  struct TermCases {
    const char* term;
    std::vector<Case> cases;
  };
  const TermCases table[] = {
      {"xterm-256color",
       {
           {"F1 is kf1 (\\EOP), F10 kf10 (\\E[21~)",
            {{0, "\033OP"}, {10, "\033[21~"}},
            {key_at(0, keys::fkey(1)), key_at(10, keys::fkey(10)), end_at(10)}},
           {"the console's F1 (\\E[[A) is no key here: dropped to its last byte",
            {{0, "\033[[A"}},
            {key_at(0, keys::letter('A'), 'A', 1), end_at(0)}},
           {"Ctrl+Up, an extended capability (kUP5): a key no screen knows, not Up",
            {{0, "\033[1;5A"}, {10, "j"}},
            {key_at(0, kUnknown), key_at(10, keys::letter('j'), 'j'), end_at(10)}},
           {"Insert (kich1), which no row maps: consumed whole",
            {{0, "\033[2~"}, {10, "j"}},
            {key_at(0, kUnknown), key_at(10, keys::letter('j'), 'j'), end_at(10)}},
           {"a mouse report's start is not kmous here (\\E[<): dropped",
            {{0, "\033[M"}, {10, "j"}},
            {key_at(10, keys::letter('j'), 'j'), end_at(10)}},
       }},
      {"linux",
       {
           {"F1 is kf1 (\\E[[A)", {{0, "\033[[A"}}, {key_at(0, keys::fkey(1)), end_at(0)}},
           {"xterm's F1 (\\EOP) is no key here: dropped",
            {{0, "\033OP"}, {10, "j"}},
            {key_at(10, keys::letter('j'), 'j'), end_at(10)}},
           {"Up is kcuu1 (\\E[A); Ctrl+Up, which the description does not name, is Up",
            {{0, "\033[A"}, {10, "\033[1;5A"}},
            {key_at(0, keys::up), key_at(10, keys::up), end_at(10)}},
       }},
      {"vt100",
       {
           {"^H is kbs: the backspace key, without a character; DEL is the character",
            {{0, "\b\x7f"}},
            {key_at(0, keys::backspace), key_at(0, keys::backspace, 0x7f), end_at(0)}},
           {"F10 is kf10 (\\EOx); xterm's F10 and Insert are no keys here: dropped",
            {{0, "\033Ox"}, {10, "\033[21~"}, {20, "\033[2~"}, {30, "j"}},
            {key_at(0, keys::fkey(10)), key_at(30, keys::letter('j'), 'j'), end_at(30)}},
       }},
      {"tmux-256color",
       {
           {"a mouse report's start is kmous (\\E[M): a key no screen knows, the rest characters",
            {{0, "\033[M !"}},
            {key_at(0, kUnknown), key_at(0, keys::space, ' '), key_at(0, kUnknown | '!', '!'), end_at(0)}},
           {"Home and End are khome and kend (\\E[1~, \\E[4~); Ctrl+Up is kUP5, no screen's key",
            {{0, "\033[1~"}, {10, "\033[4~"}, {20, "\033[1;5A"}},
            {key_at(0, keys::home), key_at(10, keys::end), key_at(20, kUnknown), end_at(20)}},
       }},
      {"Eterm",
       {
           {"Home, End and PageDown, also named as keypad keys no row maps (ka1 kc1 kc3), stay so",
            {{0, "\033[7~"}, {10, "\033[8~"}, {20, "\033[6~"}},
            {key_at(0, keys::home), key_at(10, keys::end), key_at(20, keys::roll_up), end_at(20)}},
       }},
  };
  for (const TermCases& t : table) {
    SCOPED_TRACE(t.term);
    check_cases(t.cases, t.term);
  }
}

// The terminal is refused, before anything is sent to it, where it has no
// description, one without cursor addressing, or its description cannot be
// read; the last says why on a line of its own.
TEST(TerminalSession, ATerminalWithoutAUsableDescriptionIsRefused) {
  struct Refusal {
    const char* term;
    bool no_spare_fd;
    std::string said;
  };
  const Refusal table[] = {
      {"xterm-256color", false, ""},
      {"no-such-terminal", false, "veldis: the terminal cannot be used (TERM=no-such-terminal)\n"},
      {"dumb", false, "veldis: the terminal cannot be used (TERM=dumb)\n"},
      {"xterm-256color", true,
       "veldis: the terminal cannot be used (TERM=xterm-256color)\n"
       "veldis: the description of xterm-256color cannot be read: Too many open files\n"},
  };
  for (const Refusal& r : table) {
    SCOPED_TRACE(std::string(r.term) + (r.no_spare_fd ? ", no file descriptor to spare" : ""));
    EXPECT_EQ(pty_console::refusal(r.term, r.no_spare_fd), r.said);
  }
}

// The wait for the rest of a sequence or a character, judged on the script's
// clock: 25 ms after the last byte that came, not a millisecond more or less.
TEST(TerminalKeys, TheWaitForTheRestOfASequenceIsExact) {
  check_cases({
      {"ESC alone is ESC exactly once the wait is over",
       {{0, "\033"}, {100, "j"}},
       {key_at(25, keys::esc), key_at(100, keys::letter('j'), 'j'), end_at(100)}},
      {"the rest of a sequence just inside the wait: still one key",
       {{0, "\033"}, {24, "OB"}},
       {key_at(24, keys::down), end_at(24)}},
      {"the rest of a sequence just past the wait: ESC, then what came as keys of their own",
       {{0, "\033"}, {26, "OB"}},
       {key_at(25, keys::esc), key_at(26, keys::letter('O'), 'O', 1), key_at(26, keys::letter('B'), 'B', 1),
        end_at(26)}},
      {"each byte within the wait after the one before: one key, however long it took",
       {{0, "\033"}, {20, "["}, {40, "6"}, {60, "~"}},
       {key_at(60, keys::roll_up), end_at(60)}},
      {"a sequence cut off for longer than the wait is dropped, never taken for ESC",
       {{0, "\033[6"}, {100, "j"}},
       {key_at(100, keys::letter('j'), 'j'), end_at(100)}},
      {"a character cut in two, its rest in time",
       {{0, "\xE3\x81"}, {20, "\x82"}},
       {key_at(20, kUnknown, 0x3042), end_at(20)}},
      {"a character cut off for longer than the wait is dropped, its rest too",
       {{0, "\xE3\x81"}, {30, "\x82"}, {40, "j"}},
       {key_at(40, keys::letter('j'), 'j'), end_at(40)}},
  });
}

// A look at the keyboard (a scan between its pieces) waits for no key; a
// read waits for the next one however long it takes; a size change is read
// in its place among the keys.
TEST(TerminalKeys, LooksWaitForNothingReadsWaitForTheNextKey) {
  check_cases({
      {"a look finds nothing and takes no time; the read waits; the next look finds nothing",
       {{50, "j"}},
       {nothing_at(0), key_at(50, keys::letter('j'), 'j'), nothing_at(50), end_at(50)},
       {true, false, true}},
      {"a look finds a key that waits",
       {{0, "jk"}},
       {key_at(0, keys::letter('j'), 'j'), key_at(0, keys::letter('k'), 'k'), nothing_at(0), end_at(0)},
       {true, true, true}},
      {"a size change between two keys is read between them, when it came",
       {{0, "j"}, {10, "", true}, {20, "k"}},
       {key_at(0, keys::letter('j'), 'j'), resize_at(10), key_at(20, keys::letter('k'), 'k'), end_at(20)}},
  });
}

// Keys typed faster than they are read pile up beyond one read's worth (a
// sequence then is cut at the read's end, its rest already waiting) and
// still come one by one, none lost or split.
TEST(TerminalKeys, AFloodOfKeysComesWhole) {
  std::string flood;
  for (int i = 0; i < 30; ++i) flood += i % 3 == 2 ? "\033[6~" : "\033OB";  // 100 bytes
  flood += flood + flood;                                                   // past one read
  ASSERT_GT(flood.size(), platform::kInputBytes);
  Case c{"90 keys in one piece", {{0, flood}, {20, "q"}}, {}};
  for (int i = 0; i < 90; ++i) c.want.push_back(key_at(0, i % 3 == 2 ? keys::roll_up : keys::down));
  c.want.push_back(key_at(20, keys::letter('q'), 'q'));
  c.want.push_back(end_at(20));
  check_cases({c});
}

// The terminal console itself, reading its pseudo-terminal: keys that need
// no wait, written at once and more than one read holds, each read once by
// the screens, with its character and SHIFT.
TEST(TerminalKeys, TheConsoleReadsEachKeyOffItsTerminal) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>(i % 2 ? 'J' : 'j');
  typed += " /q";
  bool sent = false;
  pty_console::Result r = pty_console::run(
      [](platform::Console& con) {
        pty_console::mark(con);  // the keyboard emptied, then the mark
        std::string report = kReportStart;
        for (int n = 0; n < 400; ++n) {
          uint16_t k = con.read_key();
          char item[48];
          std::snprintf(item, sizeof item, "%x,%x,%d;", k, con.key_char(), con.shift_state());
          report += item;
          if (k == keys::letter('q')) break;
        }
        report += "\a";
        ssize_t unused = write(STDOUT_FILENO, report.data(), report.size());
        (void)unused;
      },
      [&](const std::string& output, int master) {
        if (sent || output.find(kReady) == std::string::npos) return;
        sent = true;
        ssize_t unused = write(master, typed.data(), typed.size());
        (void)unused;
      });
  EXPECT_EQ(r.exit_code, 0);
  size_t at = r.output.find(kReportStart);
  ASSERT_NE(at, std::string::npos);
  at += std::strlen(kReportStart);
  std::string report = r.output.substr(at, r.output.find('\a', at) - at);
  std::vector<std::string> got;
  for (size_t p = 0; p < report.size();) {
    size_t semi = report.find(';', p);
    if (semi == std::string::npos) break;
    got.push_back(report.substr(p, semi - p));
    p = semi + 1;
  }
  std::vector<std::string> want;
  char item[48];
  for (char ch : typed) {
    KeyWord k = ch == ' ' ? keys::space : ch == '/' ? keys::slash : keys::letter(ch);
    std::snprintf(item, sizeof item, "%x,%x,%d", k, static_cast<unsigned>(ch), ch == 'J' ? 1 : 0);
    want.push_back(item);
  }
  EXPECT_EQ(got, want);
}

}  // namespace
