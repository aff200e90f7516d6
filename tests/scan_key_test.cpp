// ESC stops a scan in its middle: the terminal console on a pseudo-terminal
// scans a large log once to its end, then again with ESC typed once the scan
// has begun. The second scan must end early, found entries and time both far
// short of the full scan's (measured in the same run, so a slow machine makes
// both longer). Once by one thread, and once in parts, with ESC coming while
// the program's thread waits for the later parts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/console.h"
#include "frame/log_view.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"
#include "settings/settings.h"
#include "support/pty_console.h"
#include "support/scenario.h"

namespace {

constexpr int kMessages = kMaxEntries;
constexpr int kBodyLines = 1200;  // about 94 KB a message, 187 MB in all

// 山田太郎, 標題: 長い発言, and a body line of 76 bytes.
constexpr char kName[] = "\x8E\x52\x93\x63\x91\xBE\x98\x59";
constexpr char kTitle[] = "\x95\x57\x91\xE8\x3A\x20\x92\xB7\x82\xA2\x94\xAD\x8C\xBE";
constexpr char kBody[] =
    "\x20\x20\x82\x58\x82\x55\x82\x4F\x82\x4F\x82\x82\x82\x90\x82\x93\x82\xCC\x83\x82\x83\x66\x83\x80\x82\xC5"
    "\x82\x75\x81\x44\x82\x53\x82\x51\x82\x82\x82\x89\x82\x93\x82\xF0\x8E\x67\x82\xA4\x82\xC6\x81\x41\x88\xB3"
    "\x8F\x6B\x82\xAA\x8C\xF8\x82\xA2\x82\xBD\x82\xC6\x82\xAB\x82\xC9 and more";

constexpr char kScanStarts[] = "\033]778;\a";

// Messages of body_lines lines each: the first `plain` of them with line
// ends as usual, the others with a lone carriage return in every body line
// (which the scan reads piece by piece, a slower way).
std::string write_log(const std::string& dir, int plain = kMessages, int body_lines = kBodyLines) {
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

struct Scans {
  int full = -1, stopped = -1;
  double full_ms = 0, stopped_ms = 0;
};

std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veldis-scan-key-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

// The log scanned to its end, then again with ESC typed esc_after_ms after
// the scan began; the scan divided as set_scan_parts(threads, part_bytes) says.
Scans scan_twice(const std::string& path, int threads, int64_t part_bytes, int esc_after_ms = 0) {
  bool esc_sent = false;
  pty_console::Result r = pty_console::run(
      [&](platform::Console&) {
        LogView view;
        if (!allocate_index_arrays(view) || !allocate_line_buffers(view)) _exit(3);
        set_scan_parts(threads, part_bytes);
        view.lines_per_page = static_cast<int16_t>(console_rows() - 2);
        using clock = std::chrono::steady_clock;
        Scans s;
        int parts = 0;  // of the full scan
        for (int pass = 0; pass < 2; ++pass) {
          if (!text_open(view.log, path.c_str())) _exit(4);
          flush_keys();
          if (pass == 1) {
            ssize_t unused = write(STDOUT_FILENO, kScanStarts, sizeof kScanStarts - 1);
            (void)unused;
          }
          auto t0 = clock::now();
          int n = testing_support::scan_on_progress_screen(view);
          double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
          (pass == 0 ? s.full : s.stopped) = n;
          (pass == 0 ? s.full_ms : s.stopped_ms) = ms;
          if (pass == 0) parts = last_scan_parts();
          text_close(view.log);
        }
        console_end();
        std::printf("\nRESULT %d %.3f %d %.3f %d\n", s.full, s.full_ms, s.stopped, s.stopped_ms, parts);
        std::fflush(stdout);
      },
      [&](const std::string& output, int master) {
        // ESC typed as soon as the second scan has begun, or a little later.
        if (!esc_sent && output.find(kScanStarts) != std::string::npos) {
          esc_sent = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(esc_after_ms));
          ssize_t unused = write(master, "\033", 1);
          (void)unused;
        }
      });
  Scans s;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(esc_sent);
  size_t at = r.output.rfind("RESULT ");
  EXPECT_NE(at, std::string::npos) << "no result from the scans";
  if (at == std::string::npos) return s;
  int parts = 0;
  EXPECT_EQ(std::sscanf(r.output.c_str() + at, "RESULT %d %lf %d %lf %d", &s.full, &s.full_ms, &s.stopped,
                        &s.stopped_ms, &parts),
            5);
  EXPECT_EQ(parts, threads);
  return s;
}

TEST(ScanKey, EscStopsAScanInItsMiddle) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  // One thread: divided among threads this log's whole scan can end before
  // the 25 ms after which a lone ESC is read as ESC.
  Scans s = scan_twice(write_log(dir), 1, 1);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  EXPECT_EQ(s.full, kMessages);
  // The full scan is long enough for a key to arrive in its middle.
  EXPECT_GT(s.full_ms, 20.0);
  // Stopped early: at most a quarter of the entries, and at most half the
  // time of the full scan beyond the wait for the rest of an escape sequence
  // that a lone ESC costs (25 ms; the key is read as ESC only then).
  EXPECT_GE(s.stopped, 1);
  EXPECT_LE(s.stopped, s.full / 4) << "full " << s.full_ms << " ms, stopped after " << s.stopped_ms << " ms";
  EXPECT_LE(s.stopped_ms, s.full_ms / 2 + 25.0) << "full " << s.full_ms << " ms";
}

// Four parts: the first (this thread's) of plain lines, quick; the later ones
// of lines that go piece by piece, each taking several times as long. ESC is
// typed 10 ms into the scan and read as ESC 25 ms later, when the first part
// is done (unless the machine is slow) and the others are waited for: the
// scan ends with at most the first part's entries, long before the others
// would be done.
TEST(ScanKey, EscStopsAScanWhileTheLaterPartsAreScanned) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  const int plain = kMessages / 4;
  // Half as long a log: the first part is done before ESC is read.
  Scans s = scan_twice(write_log(dir, plain, kBodyLines / 2), 4, 1, 10);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  EXPECT_EQ(s.full, kMessages);
  EXPECT_GT(s.full_ms, 60.0);
  EXPECT_GE(s.stopped, 1);
  // The first part is a quarter of the bytes: the plain messages, which are
  // a little shorter than the others, and a few more.
  EXPECT_LE(s.stopped, plain + 20) << "full " << s.full_ms << " ms, stopped after " << s.stopped_ms << " ms";
  EXPECT_LE(s.stopped_ms, s.full_ms / 2 + 25.0) << "full " << s.full_ms << " ms";
}

}  // namespace
