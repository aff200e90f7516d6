// The terminal console's keys on a pseudo-terminal: whatever way the bytes
// come (several keys in one piece, a sequence cut in two, ESC alone, a
// character of several bytes, bytes that name no key), each key is read once,
// in order, and nothing else is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/grid_console.h"
#include "platform/keys.h"
#include "support/pty_console.h"

namespace {


constexpr char kReady[] = "\033]777;\a";
constexpr char kReportStart[] = "\033]779;";

// Each piece is written to the terminal alone, after a pause of pause_ms
// (the console waits 25 ms for the rest of a sequence cut off).
struct Piece {
  const char* bytes;
  int pause_ms;
};

struct Read {
  unsigned key;
  unsigned ch;
  int shift;
  bool operator==(const Read& o) const { return key == o.key && ch == o.ch && shift == o.shift; }
};

std::vector<Read> keys_read(const std::vector<Piece>& pieces) {
  bool sent = false;
  pty_console::Result r = pty_console::run(
      [](platform::Console& con) {
        pty_console::mark(con);  // the keyboard emptied, then the mark
        std::string report = kReportStart;
        for (int n = 0; n < 40; ++n) {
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
        for (const Piece& p : pieces) {
          usleep(static_cast<useconds_t>(p.pause_ms) * 1000);
          ssize_t unused = write(master, p.bytes, std::strlen(p.bytes));
          (void)unused;
        }
      });
  EXPECT_EQ(r.exit_code, 0);
  std::vector<Read> out;
  size_t at = r.output.find(kReportStart);
  if (at == std::string::npos) return out;
  at += std::strlen(kReportStart);
  size_t end = r.output.find('\a', at);
  std::string report = r.output.substr(at, end - at);
  for (size_t p = 0; p < report.size();) {
    size_t semi = report.find(';', p);
    Read k{};
    if (std::sscanf(report.c_str() + p, "%x,%x,%d", &k.key, &k.ch, &k.shift) != 3) break;
    out.push_back(k);
    p = semi + 1;
  }
  return out;
}

TEST(TerminalKeys, EachKeyOnceWhateverWayItsBytesCome) {
  const std::vector<Piece> pieces = {
      {"\033OB\033OB\033[6~j", 0},  // four keys in one piece
      {"\033O", 20},                // a sequence cut in two, its rest in time
      {"A", 5},
      {"\xE3\x81\x82", 20},         // あ: a key no screen knows, with its character
      {"\033", 20},                 // ESC alone: the rest never comes
      {"\033[6;2~", 120},           // Shift+PageDown, a sequence taught to curses
      {"\033[99x", 20},             // a sequence that names no key: dropped
      {"\xFF", 20},                 // a byte that begins no character: dropped
      {"\033\033", 20},             // ESC twice: two keys
      {"q", 60},
  };
  const std::vector<Read> want = {
      {keys::down, 0, 0},
      {keys::down, 0, 0},
      {keys::roll_up, 0, 0},
      {keys::letter('j'), 'j', 0},
      {keys::up, 0, 0},
      {keys::unknown, 0x3042, 0},
      {keys::esc, 0, 0},
      {keys::roll_up, 0, 1},
      {keys::esc, 0, 0},
      {keys::esc, 0, 0},
      {keys::letter('q'), 'q', 0},
  };
  std::vector<Read> got = keys_read(pieces);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].key) << "key " << i;
    EXPECT_EQ(got[i].ch, want[i].ch) << "key " << i;
    EXPECT_EQ(got[i].shift, want[i].shift) << "key " << i;
  }
}

// Keys typed faster than they are read pile up beyond one read's worth and
// still come one by one, none lost or split.
TEST(TerminalKeys, AFloodOfKeysComesWhole) {
  std::string flood;
  for (int i = 0; i < 30; ++i) flood += i % 3 == 2 ? "\033[6~" : "\033OB";  // 100 bytes
  flood += flood + flood;                                                   // past one read
  std::vector<Piece> pieces = {{flood.c_str(), 0}, {"q", 20}};
  std::vector<Read> got = keys_read(pieces);
  ASSERT_EQ(got.size(), 40u);  // what the child reads at most, q cut off
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, i % 3 == 2 ? keys::roll_up : keys::down) << "key " << i;
  }
}

}  // namespace
