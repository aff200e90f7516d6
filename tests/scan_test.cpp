// Opening a log and scanning it for header lines: the progress screen, what
// counts as a header line, the message numbers and offsets, the ends of a scan
// (end of file, Ctrl-Z, ESC, 2000 entries) and the messages of open_log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "frame/texts.h"
#include "log/scan_log.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace {

using testing_support::scan_on_progress_screen;
using testing_support::esc_key;
using testing_support::key;
using testing_support::log_bytes;
using testing_support::Message;
using testing_support::Scenario;
using testing_support::sjis;
using testing_support::TempDir;

std::string header(int number) {
  char line[80];
  std::snprintf(line, sizeof line, "=== <%04d> 91/05/12 23:45, PCS%05d (name)\r\n", number, number);
  return line;
}

// A log of header lines only: every piece read adds an entry.
std::string headers_only(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += header(i);
  return out;
}

std::vector<Message> messages(int count) {
  std::vector<Message> out;
  for (int i = 1; i <= count; ++i) {
    Message m;
    m.number = i;
    m.body = {"本文の一行目です。", "本文の二行目です。"};
    out.push_back(m);
  }
  return out;
}

// The offsets of every line that starts with "=== <" in the file's bytes.
std::vector<int32_t> header_offsets(const std::string& bytes) {
  std::vector<int32_t> out;
  for (size_t at = 0; at < bytes.size(); at = bytes.find('\n', at) + 1) {
    if (bytes.compare(at, 5, "=== <") == 0) out.push_back(static_cast<int32_t>(at));
    if (bytes.find('\n', at) == std::string::npos) break;
  }
  return out;
}

void set_spec(LogView& view, const std::string& spec) {
  std::snprintf(view.file_spec, sizeof view.file_spec, "%s", spec.c_str());
}

std::string banner_and(const char* message) { return std::string(text::kBanner) + message; }

// Row r of the screen from column c on, as Shift_JIS bytes.
std::string from_column(Scenario& s, int r, int c) {
  std::string row = s.console().row_bytes(r);
  return row.size() >= static_cast<size_t>(c - 1) ? row.substr(static_cast<size_t>(c - 1)) : std::string();
}

TEST(OpenLog, ShowsTheProgressScreenAndIndexesTheLog) {
  TempDir dir;
  std::vector<Message> log = messages(3);
  log[1].number = 40000;
  log[2].number = 12;
  std::string bytes = "login banner\r\n" + log_bytes(log);
  std::string path = dir.write("a.log", bytes);

  Scenario s;
  // Whatever the screen held before is cleared.
  move_to(1, 1);
  set_color(2);
  print("leftover");
  s.console().push_key(key(scan::a, 'a'));  // a key typed during the scan is flushed at the end
  set_spec(s.view(), path);
  s.view().filtered = 1;
  s.view().cur_page = 3;
  s.view().cur_row = 5;
  s.view().history_depth = 7;

  ASSERT_TRUE(open_view(s.view())) << s.console().reported();
  EXPECT_EQ(s.console().reported(), "");
  EXPECT_STREQ(s.view().log_path, path.c_str());
  EXPECT_TRUE(text_is_open(s.view().log));

  EXPECT_EQ(s.console().row_bytes(1), "");
  EXPECT_EQ(s.console().row_bytes(5), std::string(19, ' ') + text::kProgressTitle);
  EXPECT_EQ(s.console().row_bytes(15), std::string(16, ' ') + text::kProgressWait);
  // Column 20 the label, 34 the count as "%4d  ", 44 the abort hint.
  EXPECT_EQ(s.console().row_bytes(17),
            std::string(19, ' ') + text::kProgressCount + "   3" + std::string(6, ' ') + text::kProgressAbort);
  EXPECT_EQ(s.console().cell(20, 5).color, 7);  // colour 15 on the eight-colour screen
  EXPECT_EQ(s.console().cell(34, 17).color, 7);

  const int16_t expected_numbers[] = {1, -25536, 12};
  std::vector<int32_t> offsets = header_offsets(bytes);
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_EQ(s.view().last_index, 2);
  EXPECT_EQ(s.view().all_last_index, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.view().numbers[i], expected_numbers[i]) << i;
    EXPECT_EQ(s.view().all_numbers[i], expected_numbers[i]) << i;
    EXPECT_EQ(s.view().offsets[i], offsets[i]) << i;
    EXPECT_EQ(s.view().all_offsets[i], offsets[i]) << i;
  }
  EXPECT_EQ(s.view().filtered, 0);
  EXPECT_EQ(s.view().cur_page, 0);
  EXPECT_EQ(s.view().cur_row, 0);
  EXPECT_EQ(s.view().history_depth, 0);
  EXPECT_EQ(s.console().keys_left(), 0u);
  // The stamp is the file's modification time as DOS words.
  DosStamp stamp;
  ASSERT_TRUE(file_stamp(path.c_str(), stamp));
  EXPECT_EQ(s.view().log_stamp.time, stamp.time);
  EXPECT_EQ(s.view().log_stamp.date, stamp.date);
  EXPECT_NE(s.view().log_stamp.date, 0);
}

TEST(OpenLog, OffsetsFindTheHeaderLinesAgain) {
  TempDir dir;
  std::vector<Message> log = messages(5);
  log[2].header = {" -> <0001> 91/05/12 23:45, PCS00001 (name)"};
  log[3].deleted = true;
  std::string bytes = log_bytes(log);
  std::string path = dir.write("a.log", bytes);
  Scenario s;
  ASSERT_EQ(s.open_and_scan(path), 5);
  for (int i = 0; i < 5; ++i) {
    // Seeking to an offset and reading again yields the header line.
    size_t at = static_cast<size_t>(s.view().offsets[i]);
    std::string line = bytes.substr(at, bytes.find('\n', at) + 1 - at);
    ASSERT_EQ(line.compare(0, 5, "=== <"), 0) << i;
    line.erase(line.find('\r'), 1);
    char piece[82];
    ASSERT_TRUE(text_seek(s.view().log, s.view().offsets[i]));
    text_read(s.view().log, piece, 81);
    EXPECT_EQ(std::string(piece), line) << i;
    EXPECT_EQ(s.view().numbers[i], i + 1);
  }
}

struct HeaderCase {
  const char* what;
  std::string line;  // without its line end
  std::vector<int16_t> numbers;  // entries the line yields
};

TEST(Scan, WhatCountsAsAHeaderLine) {
  const std::string pad79(79, 'x');
  const std::vector<HeaderCase> cases = {
      {"the usual header line", "=== <0012> 91/05/12 23:45, PCS01234 (name)", {12}},
      {"the least that counts", "=x= <7", {7}},
      {"a blank before the '='", " === <0012> 91/05/12 23:45, PCS01234 (name)", {}},
      {"no \"= <\"", "=== 0012 91/05/12", {}},
      {"\"= <\" not at the start", "x= <0012>", {}},
      {"nothing after \"= <\"", "=== <", {0}},
      {"\"= <\" ending at byte 81", "=" + std::string(77, 'x') + "= <", {0}},
      {"\"= <\" only after byte 81", "=" + std::string(78, 'x') + "= <0001>", {}},
      // The rest of a long line from its 82nd byte is a piece of its own.
      {"a header line from byte 82", "=" + pad79 + "x=== <0077> 91/05/12", {77}},
      {"both pieces header lines", "=== <0001>" + std::string(71, 'x') + "=== <0002>", {1, 2}},
      {"number 00012", "=== <00012>", {12}},
      {"number 40000", "=== <40000>", {-25536}},
      {"number 70000 (low 16 bits)", "=== <70000>", {4464}},
      {"number 32767", "=== <32767>", {32767}},
      {"blanks and a sign", "=== <  -5>", {-5}},
      {"no digits", "=== <abc>", {0}},
      {"digits end at the first other byte", "=== <12ab34>", {12}},
  };
  for (const HeaderCase& c : cases) {
    TempDir dir;
    std::string bytes = "text before\r\n" + c.line + "\r\nbody\r\n";
    std::string path = dir.write("a.log", bytes);
    Scenario s;
    int n = s.open_and_scan(path);
    ASSERT_EQ(n, static_cast<int>(c.numbers.size())) << c.what;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(s.view().numbers[i], c.numbers[static_cast<size_t>(i)]) << c.what;
      // Offsets are raw: "text before\r\n" is 13 bytes; a second piece starts 81 bytes further.
      int32_t expected = 13;
      if (c.numbers.size() == 2 && i == 1) expected += 81;
      if (c.line.size() > 81 && c.numbers.size() == 1 && c.line[81] == '=' && c.line.compare(0, 5, "=== <") != 0)
        expected += 81;
      EXPECT_EQ(s.view().offsets[i], expected) << c.what;
    }
  }
}

TEST(Scan, EndsOfTheLog) {
  TempDir dir;
  Scenario s;
  // A last header line with its line feed gives one entry; the read at the
  // end adds nothing.
  EXPECT_EQ(s.open_and_scan(dir.write("a.log", "x\r\n" + header(5))), 1);
  EXPECT_EQ(s.view().numbers[0], 5);
  // Without a line feed the last line still counts.
  std::string no_lf = header(6);
  no_lf.resize(no_lf.size() - 2);
  EXPECT_EQ(s.open_and_scan(dir.write("b.log", no_lf)), 1);
  // Nothing after a Ctrl-Z exists.
  EXPECT_EQ(s.open_and_scan(dir.write("c.log", headers_only(3) + "\x1A" + headers_only(4))), 3);
  EXPECT_EQ(s.open_and_scan(dir.write("d.log", header(1) + "body\x1A" + "=== <0002>\r\n")), 1);
  // LF line ends alone work as well.
  EXPECT_EQ(s.open_and_scan(dir.write("e.log", "=== <0001>\n=== <0002>\n")), 2);
  EXPECT_EQ(s.view().offsets[1], 11);
}

TEST(Scan, StopsAt2000Entries) {
  TempDir dir;
  std::string bytes = headers_only(2500);
  std::string path = dir.write("big.log", bytes);
  Scenario s;
  set_spec(s.view(), path);
  ASSERT_TRUE(open_view(s.view()));
  EXPECT_EQ(s.view().last_index, 1999);
  EXPECT_EQ(s.view().all_last_index, 1999);
  EXPECT_EQ(s.view().numbers[1999], 2000);
  EXPECT_EQ(s.view().all_offsets[1999], static_cast<int32_t>(header(1).size() * 1999));
  EXPECT_EQ(from_column(s, 17, 34).substr(0, 4), "2000");
  // The scan stopped at the 2000th entry instead of reading on.
  EXPECT_EQ(s.console().polls(), 2000);
}

TEST(Scan, EscStopsTheScan) {
  TempDir dir;
  std::string path = dir.write("a.log", log_bytes(messages(30)));
  {
    // The keyboard is looked at after every entry (and every buffer): ESC
    // shows up at the tenth look, right after the tenth entry.
    Scenario s;
    ASSERT_TRUE(s.open(path));
    s.console().push_key(esc_key(), false, 9);
    EXPECT_EQ(scan_on_progress_screen(s.view()), 10);
    EXPECT_EQ(s.console().polls(), 10);
    // The ESC stays in the buffer for the caller's flush.
    EXPECT_EQ(s.console().keys_left(), 1u);
  }
  {
    // Through open_log: ten entries indexed, the ESC flushed.
    Scenario s;
    set_spec(s.view(), path);
    s.console().push_key(esc_key(), false, 9);
    ASSERT_TRUE(open_view(s.view()));
    EXPECT_EQ(s.view().last_index, 9);
    EXPECT_EQ(s.view().all_numbers[9], 10);
    EXPECT_EQ(from_column(s, 17, 34).substr(0, 4), "  10");
    EXPECT_EQ(s.console().keys_left(), 0u);
  }
  {
    // Another key in front of ESC keeps the scan going: only the head of
    // the buffer is looked at.
    Scenario s;
    ASSERT_TRUE(s.open(path));
    s.console().push_key(key(scan::a, 'a'));
    s.console().push_key(esc_key());
    EXPECT_EQ(scan_on_progress_screen(s.view()), 30);
    EXPECT_EQ(s.console().keys_left(), 2u);
  }
  {
    // Only the whole key word 0x001B stops it: a key with ESC's scan code
    // but another character does not.
    Scenario s;
    ASSERT_TRUE(s.open(path));
    s.console().push_key(key(scan::esc, 'x'));
    EXPECT_EQ(scan_on_progress_screen(s.view()), 30);
  }
  {
    // ESC before the first entry: nothing indexed, the no-log message.
    Scenario s;
    std::string late = dir.write("late.log", "banner\r\nmenu\r\n" + log_bytes(messages(3)));
    set_spec(s.view(), late);
    s.console().push_key(esc_key());
    EXPECT_FALSE(open_view(s.view()));
    EXPECT_EQ(s.console().reported(), banner_and(text::kNoLogMessage));
  }
}

TEST(OpenLog, PageSettingOpensOnTheLastPage) {
  TempDir dir;
  std::string path = dir.write("a.log", headers_only(95));
  {
    Scenario s(25);  // lines_per_page 23
    s.view().settings.page = 1;
    set_spec(s.view(), path);
    ASSERT_TRUE(open_view(s.view()));
    EXPECT_EQ(s.view().cur_page, 4);
    EXPECT_EQ(s.view().cur_row, 0);
  }
  {
    Scenario s(25);
    s.view().settings.page = 0;
    set_spec(s.view(), path);
    ASSERT_TRUE(open_view(s.view()));
    EXPECT_EQ(s.view().cur_page, 0);
  }
  {
    // On pages of 22 (an 80 x 25 terminal) 88 entries exactly fill four
    // pages: the last page is 3.
    Scenario s(24);
    s.view().settings.page = 1;
    set_spec(s.view(), dir.write("b.log", headers_only(88)));
    ASSERT_TRUE(open_view(s.view()));
    EXPECT_EQ(s.view().cur_page, 3);
  }
}

TEST(OpenLog, NothingToView) {
  TempDir dir;
  mkdir(dir.file("adir").c_str(), 0755);
  mkfifo(dir.file("fifo").c_str(), 0644);
  struct Case {
    const char* what;
    std::string spec;
    std::string reported;  // the whole error stream
  };
  const std::string no_file = banner_and(text::kNoFileMessage);
  const std::vector<Case> cases = {
      {"a missing file", dir.file("missing.log"), no_file},
      // Something stands there: its name and why it cannot be opened follow.
      {"a directory", dir.file("adir"), no_file + "veldis: " + dir.file("adir") + ": Is a directory\n"},
      {"a FIFO (never a hang)", dir.file("fifo"), no_file + "veldis: " + dir.file("fifo") + ": Not a regular file\n"},
      {"an empty file", dir.write("empty.log", ""), banner_and(text::kNoLogMessage)},
      {"a file without header lines", dir.write("text.log", "= no\r\n === <0001>\r\nx= <1>\r\n"),
       banner_and(text::kNoLogMessage)},
      {"a header line after Ctrl-Z", dir.write("z.log", "text\r\n\x1A" + header(1)), banner_and(text::kNoLogMessage)},
  };
  for (const Case& c : cases) {
    Scenario s;
    print("leftover");
    set_spec(s.view(), c.spec);
    EXPECT_FALSE(open_view(s.view())) << c.what;
    EXPECT_EQ(s.console().reported(), c.reported) << c.what;
    EXPECT_EQ(s.console().row_bytes(1), "") << c.what << ": the screen is cleared";
  }
}

TEST(OpenLog, ReopenOpensTheSameLogAgain) {
  TempDir dir;
  std::string first = dir.write("first.log", headers_only(3));
  Scenario s;
  // A pattern in file_spec would call the selector; with reopen set it is
  // not looked at and log_path is opened again.
  set_spec(s.view(), dir.file("*.log"));
  std::snprintf(s.view().log_path, sizeof s.view().log_path, "%s", first.c_str());
  s.view().reopen = 1;
  ASSERT_TRUE(open_view(s.view()));
  EXPECT_EQ(s.view().reopen, 0);
  EXPECT_STREQ(s.view().log_path, first.c_str());
  EXPECT_EQ(s.view().last_index, 2);
  EXPECT_EQ(s.console().reported(), "");

  // The log grew meanwhile: the second cycle sees the new messages.
  dir.write("first.log", headers_only(5));
  s.view().reopen = 1;
  ASSERT_TRUE(open_view(s.view()));
  EXPECT_EQ(s.view().last_index, 4);
  EXPECT_EQ(s.view().all_numbers[4], 5);

  // Without reopen a plain name replaces log_path.
  std::string second = dir.write("second.log", headers_only(2));
  set_spec(s.view(), second);
  ASSERT_TRUE(open_view(s.view()));
  EXPECT_STREQ(s.view().log_path, second.c_str());
  EXPECT_EQ(s.view().last_index, 1);
}

TEST(Scan, TheSampleLog) {
  std::string path = std::string(VELDIS_SOURCE_DIR) + "/examples/sample.log";
  std::string bytes = testing_support::read_file(path);
  ASSERT_FALSE(bytes.empty());
  std::vector<int32_t> offsets = header_offsets(bytes);
  Scenario s(24);
  set_spec(s.view(), path);
  ASSERT_TRUE(open_view(s.view()));
  ASSERT_EQ(s.view().last_index + 1, static_cast<int>(offsets.size()));
  EXPECT_EQ(offsets.size(), 45u);
  // Messages 101 to 146, of which 133 was not captured.
  int expected = 101;
  for (size_t i = 0; i < offsets.size(); ++i, ++expected) {
    if (expected == 133) ++expected;
    EXPECT_EQ(s.view().numbers[i], expected) << i;
    EXPECT_EQ(s.view().offsets[i], offsets[i]) << i;
  }
  EXPECT_EQ(from_column(s, 17, 34).substr(0, 4), "  45");
}

}  // namespace
