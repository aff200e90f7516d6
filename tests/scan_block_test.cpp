// The scan over whole buffers against the scan piece by piece: the same
// entries, offsets and numbers on every log, and the keyboard looked at after
// every entry and every buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/log_view.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"
#include "support/scenario.h"

namespace {

using testing_support::esc_key;
using testing_support::Scenario;
using testing_support::TempDir;

struct Index {
  int count = 0;
  std::vector<int32_t> offsets;
  std::vector<int16_t> numbers;
  bool operator==(const Index&) const = default;
};

void PrintTo(const Index& x, std::ostream* os) {
  *os << x.count << " entries:";
  for (int i = 0; i < x.count; ++i) *os << " " << x.numbers[static_cast<size_t>(i)] << "@" << x.offsets[static_cast<size_t>(i)];
}

Index scan_with(const std::string& path, int (*scan)(LogView&, const ScanWatch&)) {
  Scenario s;
  EXPECT_TRUE(s.open(path));
  Index x;
  x.count = scan(s.view(), ScanWatch{});
  for (int i = 0; i < x.count; ++i) {
    EXPECT_EQ(s.view().offsets[i], s.view().all_offsets[i]);
    EXPECT_EQ(s.view().numbers[i], s.view().all_numbers[i]);
    x.offsets.push_back(s.view().all_offsets[i]);
    x.numbers.push_back(s.view().all_numbers[i]);
  }
  return x;
}

// The header line of number n, without its line end.
std::string header(int n) {
  char line[64];
  std::snprintf(line, sizeof line, "=== <%04d> 91/05/12 23:45, PCS%05d (name)", n, n);
  return line;
}

// A line of `length` bytes whose tail, from byte `at`, holds a header line.
std::string long_line(size_t length, size_t at, int n) {
  std::string line(at, 'x');
  line += header(n);
  if (line.size() < length) line += std::string(length - line.size(), 'y');
  return line.substr(0, length);
}

struct Case {
  const char* name;
  std::string bytes;
};

std::vector<Case> edge_cases() {
  std::vector<Case> cases;
  const std::string crlf = "\r\n";
  std::string lengths;
  // Lines of 79 … 83 and 161 … 163 bytes with a header line at every place
  // near a piece boundary; and the same lines with LF alone.
  for (const char* end : {"\r\n", "\n"}) {
    std::string s;
    int n = 1;
    for (size_t length : {79u, 80u, 81u, 82u, 83u, 161u, 162u, 163u, 243u, 244u}) {
      for (size_t at : {0u, 1u, 79u, 80u, 81u, 82u, 160u, 161u, 162u, 163u}) {
        if (at < length) s += long_line(length, at, n++) + end;
        s += header(n++) + end;
      }
    }
    cases.push_back({end[0] == '\r' ? "lines near piece lengths, CR LF" : "lines near piece lengths, LF", s});
  }
  // A header text of 81 bytes whose "= <" falls past the piece.
  cases.push_back({"marker past the piece", "=" + std::string(79, '=') + "= <0001>\r\n" + header(2) + crlf});
  // CR CR LF, lone CRs before and inside pieces that would be headers.
  cases.push_back({"CR CR LF", header(1) + "\r\r\n" + header(2) + "\r\r\n" + long_line(90, 81, 3) + "\r\r\n"});
  cases.push_back({"lone CR shifts the pieces", "x\rxx" + long_line(120, 78, 1) + crlf + std::string(80, 'z') + "\r" +
                                                    header(2) + crlf + header(3) + "\r" + crlf});
  cases.push_back({"lone CR at the end", header(1) + crlf + header(2) + "\r"});
  cases.push_back({"lone CR in a header", "=== \r<0001>\r\n=\r= <0002>\r\n" + header(3) + crlf});
  // Ctrl-Z ends the log, also in the middle of a line and of a header line.
  cases.push_back({"Ctrl-Z between lines", header(1) + crlf + "\x1a" + header(2) + crlf});
  cases.push_back({"Ctrl-Z in a header line", header(1) + crlf + "=== <00\x1a" + "02>\r\n" + header(3) + crlf});
  cases.push_back({"Ctrl-Z in a long line", long_line(200, 162, 1) + crlf + std::string(100, 'q') + "\x1a" + crlf});
  // Without a final line feed.
  cases.push_back({"ends without a line feed", header(1) + crlf + header(2)});
  cases.push_back({"ends in a long line", header(1) + crlf + long_line(170, 162, 2)});
  cases.push_back({"ends after a full piece", header(1) + crlf + long_line(162, 81, 2)});
  cases.push_back({"empty", ""});
  cases.push_back({"line feeds only", "\n\n\r\n\n"});
  // Header lines across the buffer's edge: the line starts a little before
  // 64 KiB, at it, and a little after, also as the tail of a long line.
  const size_t edge = TextStream::kBufferSize;
  for (size_t before : {1u, 2u, 5u, 40u, 81u, 82u}) {
    std::string s;
    while (s.size() + 100 < edge - before) s += std::string(60, 'b') + crlf;
    s += std::string(edge - before - s.size() - 2, 'c') + crlf;
    s += header(7) + crlf + long_line(300, 162, 8) + crlf + header(9) + crlf;
    cases.push_back({"header at the buffer's edge", s});
    std::string t = s.substr(0, edge - before - 100) + long_line(100 + 81 * 2, 162, 10) + crlf + header(11);
    cases.push_back({"long line across the buffer's edge", t});
    std::string u = s.substr(0, edge - before) + "\r" + header(12) + crlf;
    cases.push_back({"lone CR at the buffer's edge", u});
  }
  // A line longer than the buffer, holding header pieces.
  {
    std::string s = header(1) + crlf;
    std::string huge;
    while (huge.size() < 3 * edge) huge += long_line(81, 0, 2);
    s += huge + crlf + header(3) + crlf;
    cases.push_back({"a line longer than the buffer", s});
    cases.push_back({"and with a lone CR in it", header(1) + crlf + huge.substr(0, edge + 7) + "\r" + huge + crlf});
  }
  return cases;
}

// The ways the block scan can run: one thread or parts side by side, AVX2
// or SSE2 passes. The defaults come back at the end of each test.
struct Way {
  const char* name;
  int threads;
  int64_t part_bytes;
  bool avx2;
};
const Way kWays[] = {
    {"one thread", 1, 1, true},
    {"one thread, SSE2", 1, 1, false},
    {"2 parts", 2, 1, true},
    {"3 parts, SSE2", 3, 1, false},
    {"7 parts", 7, 1, true},
    {"parts of 64 KiB", 16, 64 * 1024, true},
};

struct WayGuard {
  explicit WayGuard(const Way& w) {
    set_scan_parts(w.threads, w.part_bytes);
    set_scan_avx2(w.avx2);
  }
  ~WayGuard() {
    set_scan_parts(0, int64_t{2} << 20);
    set_scan_avx2(true);
  }
};

TEST(BlockScan, FindsWhatThePieceScanFindsOnEdgeCases) {
  TempDir dir;
  for (const Case& c : edge_cases()) {
    std::string path = dir.write("edge.log", c.bytes);
    Index reference = scan_with(path, scan_log_by_pieces);
    EXPECT_EQ(scan_with(path, scan_log), reference) << c.name;
    for (const Way& w : kWays) {
      WayGuard guard(w);
      EXPECT_EQ(scan_with(path, scan_log), reference) << c.name << ", " << w.name;
    }
  }
}

// Where the log is divided between two threads: at every byte of a stretch
// of awkward lines (header lines, lines of 80 … 82 and 161 … 163 bytes with a
// header text where a piece begins, CR CR LF, lone CRs, a long line that goes
// on past the next part's start), and with three parts at two places at once.
// The stretch stands in the second half so that a part of at least half the
// bytes can end anywhere in it; one copy ends without a line feed, one holds
// a Ctrl-Z.
TEST(BlockScan, PartsMayEndAnywhere) {
  TempDir dir;
  const std::string crlf = "\r\n";
  std::string stretch = header(1) + crlf + long_line(162, 81, 2) + crlf + "\r\r\n" + long_line(163, 162, 3) + crlf +
                        "x\r" + long_line(90, 80, 4) + crlf + long_line(82, 81, 5) + "\n" + header(6) + "\r\r\n" +
                        long_line(80, 0, 7) + crlf + "\n" + long_line(250, 162, 8) + crlf + header(9);
  struct Variant {
    const char* name;
    std::string tail;
  } variants[] = {
      {"", crlf + header(10) + crlf},
      {"without a final line feed", ""},
      {"with a Ctrl-Z", crlf + "=== <00\x1a" + crlf + header(11) + crlf},
  };
  for (const Variant& v : variants) {
    std::string body = stretch + v.tail;
    std::string front = "banner\r\n";
    while (front.size() < body.size() + 200) front += std::string(50, 'f') + crlf;
    std::string bytes = front + body;
    std::string path = dir.write("parts.log", bytes);
    Index reference = scan_with(path, scan_log_by_pieces);
    ASSERT_GE(reference.count, 7) << v.name;
    const int64_t start = 8;  // after the first line, where the parts begin
    const int64_t left = static_cast<int64_t>(bytes.size()) - start;
    for (int64_t at = static_cast<int64_t>(front.size()) - 2; at < static_cast<int64_t>(bytes.size()); ++at) {
      {
        WayGuard guard({"2 parts", 2, at - start, true});
        ASSERT_EQ(scan_with(path, scan_log), reference) << v.name << ", two parts, the second from " << at;
        ASSERT_EQ(last_scan_parts(), 2);
      }
      int64_t part = (at - start) * 2 / 3;
      if (part * 3 >= left && part * 2 < left) {
        WayGuard guard({"3 parts", 3, part, at % 2 == 0});
        ASSERT_EQ(scan_with(path, scan_log), reference) << v.name << ", three parts of " << part;
        ASSERT_EQ(last_scan_parts(), 3);
      }
    }
  }
}

// Random logs made of the same kinds of lines, many buffers long.
TEST(BlockScan, FindsWhatThePieceScanFindsOnRandomLogs) {
  TempDir dir;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&](unsigned n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<unsigned>(state % n);
  };
  for (int round = 0; round < 12; ++round) {
    std::string s;
    int n = 1;
    bool with_irregular = round % 3 != 0;
    while (s.size() < (round % 4 + 1) * 50000u) {
      switch (next(12)) {
        case 0: case 1: case 2: s += header(n++); break;
        case 3: s += long_line(70 + next(200), 75 + next(100), n++); break;
        case 4: s += std::string(next(90), '='); break;
        case 5: s += "== <" + std::to_string(next(99999)); break;
        case 6: if (with_irregular) s += "\r"; break;
        case 7: if (with_irregular && next(40) == 0) s += "\x1a"; break;
        default: s += std::string(next(120), static_cast<char>('a' + next(26))); break;
      }
      s += next(5) == 0 ? "\n" : "\r\n";
    }
    std::string path = dir.write("random.log", s);
    Index reference = scan_with(path, scan_log_by_pieces);
    EXPECT_EQ(scan_with(path, scan_log), reference) << "round " << round;
    for (const Way& w : kWays) {
      WayGuard guard(w);
      EXPECT_EQ(scan_with(path, scan_log), reference) << "round " << round << ", " << w.name;
    }
    // Parts of random sizes, so that their ends fall anywhere.
    WayGuard guard({"random parts", 2 + static_cast<int>(next(6)), 1 + next(static_cast<unsigned>(s.size() / 2)), true});
    EXPECT_EQ(scan_with(path, scan_log), reference) << "round " << round << ", random parts";
    EXPECT_GE(last_scan_parts(), 2);
  }
}

// 2500 header lines: both stop at the 2000th.
TEST(BlockScan, StopsAtTheFullIndexLikeThePieceScan) {
  TempDir dir;
  std::string s;
  for (int n = 1; n <= 2500; ++n) s += header(n) + "\r\n";
  std::string path = dir.write("full.log", s);
  Index block = scan_with(path, scan_log);
  EXPECT_EQ(block.count, kMaxEntries);
  Index reference = scan_with(path, scan_log_by_pieces);
  EXPECT_EQ(block, reference);
  // In parts: the first ones hold the 2000 entries, or the 2000th falls in a
  // later part.
  for (int64_t part : {int64_t{1}, int64_t{30000}, int64_t{60000}}) {
    WayGuard guard({"parts", 4, part, true});
    EXPECT_EQ(scan_with(path, scan_log), reference) << "parts of " << part;
    EXPECT_EQ(last_scan_parts(), part == 60000 ? 2 : 4);
  }
}

// The keyboard is looked at after every entry and after every buffer, so a
// log without header lines, or with lines that go piece by piece, still sees
// an ESC soon: the scan stops at the first look that finds it, keeping the
// entries found before.
TEST(BlockScan, LooksAtTheKeyboardAfterEveryEntryAndEveryBuffer) {
  TempDir dir;
  const size_t edge = TextStream::kBufferSize;
  std::string body;
  while (body.size() < 10 * edge) body += std::string(70, 'n') + "\r\n";
  std::string s = header(1) + "\r\n" + header(2) + "\r\n" + body + header(3) + "\r\n";
  std::string path = dir.write("quiet.log", s);
  {
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    EXPECT_EQ(testing_support::scan_on_progress_screen(sc.view()), 3);
    // One look per entry, and at least one per buffer of the body.
    EXPECT_GE(sc.console().polls(), 3 + static_cast<int>(body.size() / edge));
    EXPECT_LE(sc.console().polls(), 3 + static_cast<int>(body.size() / (edge / 2)) + 2);
  }
  {
    // ESC waiting after the second look: two entries, the ESC left waiting.
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    sc.console().push_key(esc_key(), false, 1);
    EXPECT_EQ(testing_support::scan_on_progress_screen(sc.view()), 2);
    EXPECT_EQ(sc.console().keys_left(), 1u);
  }
  {
    // ESC in the middle of the body: the scan stops there, before the third
    // entry, having read only part of the log.
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    sc.console().push_key(esc_key(), false, 5);
    EXPECT_EQ(testing_support::scan_on_progress_screen(sc.view()), 2);
    EXPECT_LT(text_tell(sc.view().log), static_cast<int64_t>(s.size() / 2));
  }
  {
    // Lines with lone CRs go piece by piece: a look after every piece.
    std::string cr;
    for (int i = 0; i < 300; ++i) cr += "a\rb\r\n";
    std::string p2 = dir.write("cr.log", header(1) + "\r\n" + cr);
    Scenario sc;
    ASSERT_TRUE(sc.open(p2));
    EXPECT_EQ(testing_support::scan_on_progress_screen(sc.view()), 1);
    EXPECT_GE(sc.console().polls(), 300);
  }
}

}  // namespace

namespace {

// A log of about 600 KB: many buffers, a header line every 40 lines.
std::string many_buffers() {
  std::string s;
  for (int n = 1; s.size() < (600u << 10); ++n) {
    s += header(n) + "\r\n";
    for (int i = 0; i < 40; ++i) s += std::string(48, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return s;
}

// The first n entries of an index.
Index prefix(const Index& x, int n) {
  Index out;
  out.count = n;
  out.offsets.assign(x.offsets.begin(), x.offsets.begin() + n);
  out.numbers.assign(x.numbers.begin(), x.numbers.begin() + n);
  return out;
}

// In parts, ESC still stops the scan where it is seen, keeping what was found
// in front of that place in the log: the index is the start of the full one,
// and the ESC stays waiting. ESC comes at every look of a whole scan in turn:
// during the first part, which this thread scans, and later while the other
// parts are waited for and taken. A size change meanwhile lays the progress
// screen out anew, as in a scan by one thread.
TEST(BlockScan, EscAndASizeChangeWhileScanningInParts) {
  TempDir dir;
  std::string path = dir.write("parts.log", many_buffers());
  Index reference = scan_with(path, scan_log_by_pieces);
  ASSERT_GT(reference.count, 100);
  WayGuard guard({"parts", 4, 1, true});
  int looks = 0;
  {
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    ASSERT_EQ(testing_support::scan_on_progress_screen(sc.view()), reference.count);
    looks = sc.console().polls();
  }
  for (int polls = 1; polls <= looks; ++polls) {
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    sc.console().push_key(esc_key(), false, polls);
    int n = testing_support::scan_on_progress_screen(sc.view());
    EXPECT_EQ(last_scan_parts(), 4);
    ASSERT_GE(n, 1) << "ESC after " << polls << " looks";
    Index got;
    got.count = n;
    for (int i = 0; i < n; ++i) {
      got.offsets.push_back(sc.view().all_offsets[i]);
      got.numbers.push_back(sc.view().all_numbers[i]);
    }
    ASSERT_EQ(got, prefix(reference, n)) << "ESC after " << polls << " looks";
    // In the first part, which looks after every entry, the scan stops at
    // the look that sees ESC.
    if (polls <= 10) {
      EXPECT_LE(n, polls + 1) << "ESC after " << polls << " looks";
    }
    EXPECT_EQ(sc.console().keys_left(), 1u);
    // The count shown is the number of entries kept.
    char count[8];
    std::snprintf(count, sizeof count, "%4d  ", n);
    ASSERT_EQ(sc.console().row_bytes(17, false).substr(33, 6), count) << "ESC after " << polls << " looks";
  }
  if (testing::Test::HasFailure()) return;
  // ESC already waiting: only the first piece is read, as by one thread.
  {
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    sc.console().push_key(esc_key());
    EXPECT_EQ(testing_support::scan_on_progress_screen(sc.view()), 1);
  }
  // A size change after a few looks: the same screen as one thread leaves.
  std::string screens[2];
  for (int way = 0; way < 2; ++way) {
    WayGuard inner(way == 0 ? Way{"one thread", 1, 1, true} : Way{"parts", 4, 1, true});
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    sc.console().push_resize(80, 12, 3);
    EXPECT_EQ(testing_support::scan_on_progress_screen(sc.view()), reference.count);
    EXPECT_EQ(last_scan_parts(), way == 0 ? 1 : 4);
    EXPECT_EQ(sc.console().keys_left(), 0u);
    screens[way] = sc.dump();
  }
  EXPECT_EQ(screens[1], screens[0]);
}

}  // namespace

namespace {

// The bytes every thread of this process has read so far (rchar of
// /proc/self/io), -1 when it cannot be read.
int64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = -1;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// The watch of a stopped scan: it stops the scan at its first question with
// `entries` found, once the other threads have read `others_read` bytes more
// (this thread, held in the question, reads nothing meanwhile).
struct StopWhileOthersRead {
  int entries = 0;
  int64_t others_read = 0;
  int64_t at_stop = -1;  // the bytes read when the scan was told to stop
};

bool stop_while_others_read(void* context, int entries) {
  auto& w = *static_cast<StopWhileOthersRead*>(context);
  if (entries < w.entries || w.at_stop >= 0) return w.at_stop < 0;
  const int64_t from = bytes_read_so_far();
  // The deadline only ends a test that fails anyway.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int64_t now = from;
  while (now - from < w.others_read && std::chrono::steady_clock::now() < deadline) now = bytes_read_so_far();
  w.at_stop = bytes_read_so_far();
  return false;
}

// Ten messages, then a run of 64 GiB of zero bytes (a sparse file) without a
// line feed: the parts after the first look through gigabytes for their first
// line start. Stopped with the ten found, while those parts' threads read,
// the scan ends with the ten, and the threads stop within a few steps of
// their search: they read nowhere near the rest of the file.
TEST(BlockScan, AStopEndsThePartsWhileTheyLookForALineStart) {
  TempDir dir;
  std::string messages;
  for (int n = 1; n <= 10; ++n) messages += header(n) + "\r\n" + std::string(60, 'b') + "\r\n";
  const std::string path = dir.write("hole.log", messages);
  const int64_t size = int64_t{64} << 30;
  std::error_code ec;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size), ec);
  ASSERT_FALSE(ec) << "no sparse file of 64 GiB here: " << ec.message();
  ASSERT_GE(bytes_read_so_far(), 0) << "/proc/self/io cannot be read";
  WayGuard guard({"4 parts", 4, 1, true});
  Scenario sc;
  ASSERT_TRUE(sc.open(path));
  StopWhileOthersRead w;
  w.entries = 10;
  w.others_read = int64_t{64} << 20;
  const ScanWatch watch{nullptr, stop_while_others_read, &w};
  const int n = scan_log(sc.view(), watch);
  const int64_t after = bytes_read_so_far();
  EXPECT_EQ(last_scan_parts(), 4);
  EXPECT_EQ(n, 10);
  ASSERT_GE(w.at_stop, 0) << "the scan was never asked with the ten found";
  // Without a look at the stop, the last part's thread reads on to the end
  // of the file: more than 60 GiB.
  EXPECT_LT(after - w.at_stop, int64_t{8} << 30) << "bytes read after the stop";
}

}  // namespace

namespace {

// What header_line_follows says from the place of entry e of an index, read
// as the index cache reads it: the entry's first piece, then the look.
TailCheck look_after_entry(LogView& view, const Index& x, int e, const ScanWatch& watch = {}) {
  char piece[kScanPieceBytes + 1];
  text_seek(view.log, x.offsets[static_cast<size_t>(e)]);
  const int got = text_read(view.log, piece, kScanPieceBytes);
  EXPECT_GT(got, 0);
  return header_line_follows(view, got > 0 && piece[got - 1] != '\n', watch);
}

// From the place of an entry of the full index a header piece follows when,
// and only when, a later entry does: by one thread and in parts, on the edge
// cases (a Ctrl-Z ends the log there too, long lines go on past a part's
// start, lone CRs shift the pieces) and from the log's start.
TEST(BlockScan, TheLookAfterAnEntryFindsWhatTheScanFinds) {
  TempDir dir;
  for (const Case& c : edge_cases()) {
    std::string path = dir.write("edge.log", c.bytes);
    Index reference = scan_with(path, scan_log_by_pieces);
    for (const Way& w : kWays) {
      WayGuard guard(w);
      Scenario sc;
      ASSERT_TRUE(sc.open(path));
      text_seek(sc.view().log, 0);
      EXPECT_EQ(header_line_follows(sc.view(), false, ScanWatch{}),
                reference.count > 0 ? TailCheck::header : TailCheck::no_header)
          << c.name << ", " << w.name << ", from the start";
      for (int e : {0, 1, reference.count / 2, reference.count - 2, reference.count - 1}) {
        // A full index ends before the log does: what follows is not its.
        if (e < 0 || e >= reference.count || (e + 1 == kMaxEntries)) continue;
        EXPECT_EQ(look_after_entry(sc.view(), reference, e),
                  e + 1 < reference.count ? TailCheck::header : TailCheck::no_header)
            << c.name << ", " << w.name << ", after entry " << e;
      }
    }
  }
}

// The look from the last entries of an awkward stretch (see PartsMayEndAnywhere)
// divided into three parts of every size: wherever the parts begin, the
// entry before the last finds the last, and the last finds nothing (also
// where a header line follows a Ctrl-Z in a later part).
TEST(BlockScan, TheLookAfterAnEntryInPartsEndingAnywhere) {
  TempDir dir;
  const std::string crlf = "\r\n";
  const std::string stretch = header(1) + crlf + long_line(162, 81, 2) + crlf + "\r\r\n" + long_line(163, 162, 3) +
                              crlf + "x\r" + long_line(90, 80, 4) + crlf + long_line(82, 81, 5) + "\n" + header(6) +
                              "\r\r\n" + long_line(80, 0, 7) + crlf + "\n" + long_line(250, 162, 8) + crlf;
  // Parts of at least a third of what follows the entry: the Ctrl-Z and the
  // header line after it stand in the middle of the tail.
  const std::string tails[] = {"", std::string(100, 'p') + crlf + "xx\x1a" + crlf + header(11) + crlf + std::string(100, 'r') + crlf,
                               std::string(300, 'q') + crlf};
  for (const std::string& tail : tails) {
    const std::string bytes = stretch + tail;
    const std::string path = dir.write("parts.log", bytes);
    const Index reference = scan_with(path, scan_log_by_pieces);
    ASSERT_GE(reference.count, 5);
    Scenario sc;
    ASSERT_TRUE(sc.open(path));
    for (int e = reference.count - 3; e < reference.count; ++e) {
      const int64_t left = static_cast<int64_t>(bytes.size()) - reference.offsets[static_cast<size_t>(e)];
      for (int64_t part = 1; part <= left; ++part) {
        WayGuard guard({"3 parts", 3, part, part % 2 == 0});
        ASSERT_EQ(look_after_entry(sc.view(), reference, e),
                  e + 1 < reference.count ? TailCheck::header : TailCheck::no_header)
            << "after entry " << e << ", parts of " << part << ", tail of " << tail.size();
      }
    }
  }
}

// The watch of a look that stops at its `stop_at`-th question.
struct StopAt {
  int stop_at = 0;  // 0: never
  int asked = 0;
};

bool stop_at(void* context, int) {
  auto& w = *static_cast<StopAt*>(context);
  ++w.asked;
  return w.stop_at == 0 || w.asked < w.stop_at;
}

void never_counted(void*, int) { ADD_FAILURE() << "the look told a count"; }

// A header line, 3 MB of "=x" lines (each a candidate for a header line) and
// maybe a header line at the very end. The look after the first entry asks
// the watch as a scan does, by one thread and in parts, and a no from it ends
// the look at that question, settled neither way, also with a header line to
// come in the last part.
TEST(BlockScan, TheLookAfterAnEntryIsStoppedByTheWatch) {
  TempDir dir;
  std::string equals;
  while (equals.size() < 3000000) equals += "=x\r\n";
  for (bool last_header : {false, true}) {
    const std::string path = dir.write("tail.log", header(1) + "\r\n" + equals + (last_header ? header(2) + "\r\n" : ""));
    const Index reference = scan_with(path, scan_log_by_pieces);
    ASSERT_EQ(reference.count, last_header ? 2 : 1);
    for (const Way& w : {Way{"one thread", 1, 1, true}, Way{"4 parts", 4, 64 * 1024, true}}) {
      SCOPED_TRACE(std::string(w.name) + (last_header ? ", a header line at the end" : ""));
      WayGuard guard(w);
      Scenario sc;
      ASSERT_TRUE(sc.open(path));
      StopAt never;
      const TailCheck whole = look_after_entry(sc.view(), reference, 0, ScanWatch{never_counted, stop_at, &never});
      EXPECT_EQ(whole, last_header ? TailCheck::header : TailCheck::no_header);
      EXPECT_EQ(last_scan_parts(), w.threads);
      // At least one question for each buffer of the first part.
      EXPECT_GE(never.asked, static_cast<int>(equals.size() / static_cast<size_t>(w.threads) / TextStream::kBufferSize));
      StopAt soon{5};
      EXPECT_EQ(look_after_entry(sc.view(), reference, 0, ScanWatch{never_counted, stop_at, &soon}), TailCheck::stopped);
      EXPECT_EQ(soon.asked, 5) << "the look went on after the watch said no";
    }
  }
}

}  // namespace
