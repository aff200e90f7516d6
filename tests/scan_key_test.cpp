// ESC stops a scan in its middle: the terminal console on a pseudo-terminal
// scans a large log under the progress screen once to its end, then again
// with ESC typed on the terminal at a point of the scan chosen by its count.
// From that point the test's watch lets the scan go no further: it only asks
// the progress screen's watch, which looks at the terminal, until that one
// has read the ESC and stops the scan. The scan must then end with what it had
// found when it was stopped. Once by one thread, and once in parts, with ESC
// read while the program's thread waits for the later parts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/progress_screen.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"
#include "support/pty_console.h"
#include "support/vt_model.h"

namespace {

constexpr int kMessages = kMaxEntries;

// 山田太郎, 標題: 長い発言, and a body line of 76 bytes.
constexpr char kName[] = "\x8E\x52\x93\x63\x91\xBE\x98\x59";
constexpr char kTitle[] = "\x95\x57\x91\xE8\x3A\x20\x92\xB7\x82\xA2\x94\xAD\x8C\xBE";
constexpr char kBody[] =
    "\x20\x20\x82\x58\x82\x55\x82\x4F\x82\x4F\x82\x82\x82\x90\x82\x93\x82\xCC\x83\x82\x83\x66\x83\x80\x82\xC5"
    "\x82\x75\x81\x44\x82\x53\x82\x51\x82\x82\x82\x89\x82\x93\x82\xF0\x8E\x67\x82\xA4\x82\xC6\x81\x41\x88\xB3"
    "\x8F\x6B\x82\xAA\x8C\xF8\x82\xA2\x82\xBD\x82\xC6\x82\xAB\x82\xC9 and more";

// Written by the scanning child when it holds the scan, with the entries
// found: the parent types ESC once the terminal shows that count.
constexpr char kTypeEsc[] = "\033]779;";

// kMessages messages of body_lines lines each: the first `plain` of them with
// line ends as usual, the others with a lone carriage return in every body
// line (which the scan reads piece by piece, several times as slowly).
std::string write_log(const std::string& dir, int plain, int body_lines) {
  std::string path = dir + "/BIG.LOG";
  std::string body, slow;
  for (int i = 0; i < body_lines; ++i) {
    body += std::string(kBody) + "\r\n";
    slow += std::string(kBody) + "\r.\r\n";
  }
  std::ofstream out(path, std::ios::binary);
  char header[96];
  for (int m = 1; m <= kMessages; ++m) {
    std::snprintf(header, sizeof header, "=== <%04d> 91/06/01 21:03, PCS02111 (", m);
    out << header << kName << ")\r\n" << kTitle << "\r\n" << (m <= plain ? body : slow);
  }
  return path;
}

std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veldis-scan-key-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

// Where the test's watch holds the scan: at the first question with at least
// `entries` entries found, or (waiting) at the first that finds the scan where
// the one before left it, with as many entries at the same place in the log:
// the program's thread waiting for a later part. (Its own part gives every
// question news: an entry more, or a buffer or piece further on.)
struct Hold {
  int entries = -1;
  bool waiting = false;
};

// The test's watch around the progress screen's.
struct HeldWatch {
  ScanWatch screen;
  Hold hold;
  const TextStream* log = nullptr;
  int64_t last_place = -1;
  int last_entries = -1;
  bool held = false;
  int held_entries = -1;
  bool esc_read = false;
};

void forward_counted(void* context, int entries) {
  auto& w = *static_cast<HeldWatch*>(context);
  w.screen.counted(w.screen.context, entries);
}

bool held_keep_going(void* context, int entries) {
  auto& w = *static_cast<HeldWatch*>(context);
  const int64_t place = text_tell(*w.log);
  const bool same = entries == w.last_entries && place == w.last_place;
  w.last_entries = entries;
  w.last_place = place;
  const bool hold =
      !w.held && ((w.hold.entries >= 0 && entries >= w.hold.entries) || (w.hold.waiting && same));
  if (!hold) return w.screen.keep_going(w.screen.context, entries);
  w.held = true;
  w.held_entries = entries;
  char mark[32];
  const int n = std::snprintf(mark, sizeof mark, "%s%d\a", kTypeEsc, entries);
  ssize_t unused = write(STDOUT_FILENO, mark, static_cast<size_t>(n));
  (void)unused;
  // Only the progress screen's watch is asked from here on (it sends the
  // screen now and then), until it has read the ESC typed; the deadline only
  // ends a test that fails anyway.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!w.screen.keep_going(w.screen.context, entries)) {
      w.esc_read = true;
      return false;
    }
  }
  return true;
}

struct Scans {
  int full = -1;          // entries of the scan to the end
  int parts = -1;         // the parts that scan was divided into
  int stopped = -1;       // entries of the scan with ESC typed
  int held_entries = -1;  // entries when the watch held that scan (-1: it never did)
  bool esc_read = false;  // the progress screen's watch read the ESC and stopped the scan
  // The progress screen on the terminal when ESC was typed (rows from 0).
  vt::Grid screen;
};

// The log scanned to its end, then again held where `hold` says with ESC
// typed; the scan divided as set_scan_parts(threads, part_bytes) says.
Scans scan_twice(const std::string& path, int threads, int64_t part_bytes, Hold hold) {
  bool esc_typed = false;
  vt::Model terminal(25, 80);
  size_t fed = 0;
  vt::Grid at_esc;
  pty_console::Result r = pty_console::run(
      [&](platform::Console&) {
        LogView view;
        if (!allocate_index_arrays(view) || !allocate_line_buffers(view)) _exit(3);
        set_scan_parts(threads, part_bytes);
        view.lines_per_page = static_cast<int16_t>(console_rows() - 2);
        Scans s;
        for (int pass = 0; pass < 2; ++pass) {
          if (!text_open(view.log, path.c_str())) _exit(4);
          flush_keys();
          ProgressScreen screen{view};
          show_progress_screen(screen);
          HeldWatch held;
          held.screen = progress_watch(screen);
          if (pass == 1) held.hold = hold;
          held.log = &view.log;
          const ScanWatch watch{forward_counted, held_keep_going, &held};
          int n = scan_log(view, watch);
          if (pass == 0) {
            s.full = n;
            s.parts = last_scan_parts();
          } else {
            s.stopped = n;
            s.held_entries = held.held ? held.held_entries : -1;
            s.esc_read = held.esc_read;
          }
          text_close(view.log);
        }
        console_end();
        std::printf("\nRESULT %d %d %d %d %d\n", s.full, s.parts, s.stopped, s.held_entries, s.esc_read ? 1 : 0);
        std::fflush(stdout);
      },
      [&](const std::string& output, int master) {
        terminal.feed(output.substr(fed));
        fed = output.size();
        const size_t at = output.find(kTypeEsc);
        if (esc_typed || at == std::string::npos || output.find('\a', at) == std::string::npos) return;
        // ESC is typed once the terminal shows the count the scan was held at.
        char count[16];
        std::snprintf(count, sizeof count, "%4d", std::atoi(output.c_str() + at + sizeof kTypeEsc - 1));
        if (vt::Model::text(terminal.grid(), 16).find(count) == std::string::npos) return;
        esc_typed = true;
        at_esc = terminal.grid();
        ssize_t unused = write(master, "\033", 1);
        (void)unused;
      });
  Scans s;
  EXPECT_EQ(r.exit_code, 0);
  size_t at = r.output.rfind("RESULT ");
  EXPECT_NE(at, std::string::npos) << "no result from the scans";
  if (at == std::string::npos) return s;
  int esc_read = 0;
  EXPECT_EQ(std::sscanf(r.output.c_str() + at, "RESULT %d %d %d %d %d", &s.full, &s.parts, &s.stopped,
                        &s.held_entries, &esc_read),
            5);
  s.esc_read = esc_read == 1;
  s.screen = at_esc;
  EXPECT_EQ(esc_typed, s.held_entries >= 0) << "ESC is typed when, and only when, the scan is held";
  return s;
}

// A UTF-8 character set while a test runs, as the terminal's and the model's.
class Utf8Locale {
 public:
  Utf8Locale() : old_(setlocale(LC_CTYPE, nullptr)) { EXPECT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
  ~Utf8Locale() { setlocale(LC_CTYPE, old_.c_str()); }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  std::string old_;
};

// The progress screen as the terminal showed it with the count at `entries`:
// its texts at their places (full-width characters two columns each), the
// other rows empty.
void expect_progress_screen(const vt::Grid& screen, int entries) {
  ASSERT_EQ(screen.size(), 25u) << "ESC was never typed";
  char count[80];
  std::snprintf(count, sizeof count, "                   読み込み件数 :%4d      中断＝[ESC]", entries);
  const struct {
    int row;
    std::string text;
  } rows[] = {
      {5, "                   ＡＳＡＨＩパソコンＮＥＴ　ログ閲覧ツール"},
      {15, "                ただいまファイル読み込み中。暫くお待ち下さい。"},
      {17, count},
  };
  for (int r = 1; r <= 24; ++r) {
    std::string want;
    for (const auto& row : rows) {
      if (row.row == r) want = row.text;
    }
    EXPECT_EQ(vt::Model::text(screen, r - 1), want) << "row " << r;
  }
}

// One thread, held once a quarter of the messages is found: the scan ends
// with exactly those.
TEST(ScanKey, EscStopsAScanInItsMiddle) {
  Utf8Locale utf8;
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  Scans s = scan_twice(write_log(dir, kMessages, 40), 1, 1, Hold{kMessages / 4, false});
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  EXPECT_EQ(s.full, kMessages);
  EXPECT_EQ(s.parts, 1);
  EXPECT_EQ(s.held_entries, kMessages / 4) << "held after the entry that made a quarter";
  EXPECT_TRUE(s.esc_read) << "the ESC typed on the terminal was not read";
  EXPECT_EQ(s.stopped, s.held_entries) << "the scan went on after ESC";
  EXPECT_LT(s.stopped, s.full);
  expect_progress_screen(s.screen, kMessages / 4);
}

// Four parts: the first (this thread's) of plain lines, quick; the later ones
// mostly of lines that go piece by piece, each taking several times as long,
// so that this thread comes to wait for them. It is held at its first
// question while waiting, with ESC typed: the scan ends with the entries it
// had then, none of a later part taken after it.
TEST(ScanKey, EscStopsAScanWhileTheLaterPartsAreScanned) {
  Utf8Locale utf8;
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  // A third of the messages plain: the first part, a quarter of the bytes,
  // holds plain lines only.
  Scans s = scan_twice(write_log(dir, kMessages / 3, 600), 4, 1, Hold{-1, true});
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  EXPECT_EQ(s.full, kMessages);
  EXPECT_EQ(s.parts, 4);
  ASSERT_GE(s.held_entries, 0) << "the watch was never asked while a later part was waited for";
  EXPECT_TRUE(s.esc_read) << "the ESC typed on the terminal was not read";
  EXPECT_EQ(s.stopped, s.held_entries) << "a later part was taken after ESC";
  // At least the first part's entries (a quarter of the bytes, of shorter
  // messages than the rest) were found before the wait.
  EXPECT_GE(s.held_entries, kMessages / 4);
  EXPECT_LT(s.stopped, s.full);
  expect_progress_screen(s.screen, s.held_entries);
}

}  // namespace
