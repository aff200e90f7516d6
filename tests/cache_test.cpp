// The index cache beside a log: its name, its exact format, when it is used
// instead of a scan, and every way it is refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "frame/log_view.h"
#include "log/index_cache.h"
#include "log/log_format.h"
#include "log/scan_log.h"
#include "support/proc_state.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

// Sets a file's modification time (local time, as the DOS stamp is taken).
void set_local_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  ASSERT_TRUE(set_mtime(path, local_time(year, month, day, hour, minute, second)));
}

std::vector<Message> numbered(const std::vector<int>& numbers) {
  std::vector<Message> messages;
  for (int n : numbers) {
    Message m;
    m.number = n;
    m.body = {"本文の一行目です。", "二行目"};
    messages.push_back(m);
  }
  return messages;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A scenario whose current directory is a scratch directory, as the log's
// directory is current when a log is opened.
class CacheTest : public ::testing::Test {
 protected:
  CacheTest() : old_dir_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~CacheTest() override { std::filesystem::current_path(old_dir_); }

  // Writes the log with a fixed stamp (1991-05-12 23:45:10) and opens it.
  void make_log(const std::string& name, const std::string& bytes) {
    dir_.write(name, bytes);
    set_local_mtime(dir_.file(name), 1991, 5, 12, 23, 45, 10);
    ASSERT_TRUE(s_.open(name));
    s_.view().log_stamp = text_stamp(s_.view().log);
  }

  // Fills the index with marks, so a refused cache can be seen to leave it.
  void mark_index() {
    LogView& v = s_.view();
    for (int i = 0; i < kMaxEntries; ++i) {
      v.offsets[i] = v.all_offsets[i] = 777;
      v.numbers[i] = v.all_numbers[i] = 77;
    }
    v.last_index = v.all_last_index = 5;
  }
  void expect_index_marked() {
    LogView& v = s_.view();
    EXPECT_EQ(v.last_index, 5);
    EXPECT_EQ(v.all_last_index, 5);
    for (int i = 0; i < kMaxEntries; ++i) {
      if (v.offsets[i] != 777 || v.all_offsets[i] != 777 || v.numbers[i] != 77 || v.all_numbers[i] != 77) {
        ADD_FAILURE() << "index entry " << i << " was changed by a refused cache";
        return;
      }
    }
  }

  // A log of n messages numbered 1 … n with the cache its scan writes.
  struct Cached {
    std::string log;
    std::string cache;
    std::vector<int32_t> offsets;
  };
  Cached cached_log(int n) {
    std::vector<int> numbers;
    for (int i = 0; i < n; ++i) numbers.push_back(i + 1);
    Cached c;
    c.log = log_bytes(numbered(numbers));
    make_log("FOO.LOG", c.log);
    LogView& v = s_.view();
    EXPECT_EQ(scan_log(v), n);
    v.last_index = v.all_last_index = static_cast<int16_t>(n - 1);
    c.offsets.assign(v.all_offsets.get(), v.all_offsets + n);
    write_index_file(v);
    c.cache = read_file(dir_.file("FOO.IDX"));
    return c;
  }
  // The log with one entry's header line renumbered in place (its number's
  // last digit changed): the same length, so every other offset still fits.
  static std::string renumbered(const Cached& c, int entry) {
    std::string changed = c.log;
    size_t at = static_cast<size_t>(c.offsets[static_cast<size_t>(entry)]);
    EXPECT_EQ(changed.compare(at, 5, "=== <"), 0);
    changed[at + 8] = changed[at + 8] == '9' ? '8' : static_cast<char>(changed[at + 8] + 1);
    return changed;
  }

  TempDir dir_;
  Scenario s_;
  std::filesystem::path old_dir_;
};

TEST(IndexFileName, IsTheBaseNameCutAtItsFirstDotWithIdx) {
  struct Case {
    const char* log_path;
    const char* name;
  } cases[] = {
      {"/home/u/log/FOO.LOG", "FOO.IDX"}, {"foo.log", "foo.IDX"},     {"foo.log.txt", "foo.IDX"},
      {"noext", "noext.IDX"},             {"/a.d/b/name", "name.IDX"}, {"my log.txt", "my log.IDX"},
  };
  for (const Case& c : cases) {
    char out[64];
    index_file_name(c.log_path, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.log_path;
  }
  char small[8];
  index_file_name("longname.log", small, sizeof small);
  EXPECT_STREQ(small, "") << "a name that does not fit gives no name";
}

TEST_F(CacheTest, RoundTripOf2000EntriesKeepsNumbersOffsetsAndFormat) {
  std::vector<int> numbers;
  for (int i = 0; i < kMaxEntries; ++i) numbers.push_back(i + 1);
  numbers[10] = 12345;
  numbers[11] = 40000;  // stored as -25536
  numbers[12] = -5;
  make_log("FOO.LOG", log_bytes(numbered(numbers)));
  LogView& v = s_.view();
  ASSERT_EQ(scan_log(v), kMaxEntries);
  v.last_index = v.all_last_index = kMaxEntries - 1;
  std::vector<int32_t> offsets(v.all_offsets.get(), v.all_offsets + kMaxEntries);
  std::vector<int16_t> stored(v.all_numbers.get(), v.all_numbers + kMaxEntries);
  ASSERT_EQ(stored[11], -25536);
  write_index_file(v);

  std::string cache = read_file(dir_.file("FOO.IDX"));
  std::string head = "FOO.LOG\r\n11 05 12 23 45\r\n1999\r\n";
  ASSERT_EQ(cache.substr(0, head.size()), head);
  std::string records = cache.substr(head.size());
  char first_two[64];
  std::snprintf(first_two, sizeof first_two, "0001 00000000 0002 %08d ", offsets[1]);
  EXPECT_EQ(records.substr(0, 28), first_two);
  EXPECT_NE(records.find(" 12345 "), std::string::npos);
  EXPECT_NE(records.find(" -25536 "), std::string::npos);
  EXPECT_NE(records.find(" -005 "), std::string::npos);
  EXPECT_EQ(records.back(), ' ') << "the file ends with the blank after the last record";
  EXPECT_EQ(records.find('\n'), std::string::npos) << "records have no line breaks";
  EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"FOO.IDX", "FOO.LOG"})) << "no temporary file left";

  mark_index();
  ASSERT_EQ(read_index_file(v), 0);
  EXPECT_EQ(v.last_index, kMaxEntries - 1);
  EXPECT_EQ(v.all_last_index, kMaxEntries - 1);
  for (int i = 0; i < kMaxEntries; ++i) {
    ASSERT_EQ(v.offsets[i], offsets[i]) << i;
    ASSERT_EQ(v.all_offsets[i], offsets[i]) << i;
    ASSERT_EQ(v.numbers[i], stored[i]) << i;
    ASSERT_EQ(v.all_numbers[i], stored[i]) << i;
  }
  EXPECT_EQ(v.numbers[10], 12345);
  EXPECT_EQ(v.numbers[11], -25536);
}

// Written by hand as any writer of the format would: a path with blanks and a
// drive in front, other letter case, another year, records with a negative
// number and wider fields. The cache leaves out message 2, so its use shows.
TEST_F(CacheTest, HandMadeCacheIsUsed) {
  std::string log = log_bytes(numbered({1, 2, -5}));
  make_log("my log.txt", log);
  int32_t third = static_cast<int32_t>(log.find("=== <-005>"));
  ASSERT_GT(third, 0);
  char records[128];
  std::snprintf(records, sizeof records, "0001 00000000 -005 %08d ", third);
  dir_.write("my log.IDX", std::string("C:\\LOGS\\MY LOG.TXT\r\n03 05 12 23 45\r\n1\r\n") + records);

  LogView& v = s_.view();
  mark_index();
  ASSERT_EQ(read_index_file(v), 0);
  EXPECT_EQ(v.last_index, 1);
  EXPECT_EQ(v.all_last_index, 1);
  EXPECT_EQ(v.numbers[0], 1);
  EXPECT_EQ(v.offsets[0], 0);
  EXPECT_EQ(v.numbers[1], -5);
  EXPECT_EQ(v.all_offsets[1], third);
  EXPECT_EQ(v.offsets[2], 777) << "nothing beyond the cache's entries is written";
}

// The records as the program writes them are read by a quick path; every
// other spelling of the same numbers is read as well, and to the same index.
TEST_F(CacheTest, RecordsReadTheSameHoweverTheirNumbersAreSpelt) {
  std::string log = log_bytes(numbered({1, 2, 3}));
  make_log("FOO.LOG", log);
  const int32_t o2 = static_cast<int32_t>(log.find("=== <0002>"));
  const int32_t o3 = static_cast<int32_t>(log.find("=== <0003>"));
  auto spelt = [](const char* format, int32_t a, int32_t b) {
    char r[128];
    std::snprintf(r, sizeof r, format, a, b);
    return std::string(r);
  };
  const std::string head = "FOO.LOG\r\n11 05 12 23 45\r\n2\r\n";
  struct Case {
    const char* what;
    std::string records;
  } cases[] = {
      {"as written", spelt("0001 00000000 0002 %08d 0003 %08d ", o2, o3)},
      {"without leading zeros", spelt("1 0 2 %d 3 %d", o2, o3)},
      {"with signs", spelt("+001 +0000000 +002 %08d 0003 %08d ", o2, o3)},
      {"tabs and line breaks between", spelt("0001\t00000000\n0002 %08d\t0003\n%08d\n", o2, o3)},
      {"more zeros than written", spelt("00001 000000000 0002 %09d 0003 %08d ", o2, o3)},
      {"blanks before the first", spelt("  0001 00000000 0002 %08d 0003 %08d", o2, o3)},
  };
  LogView& v = s_.view();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("FOO.IDX", head + c.records);
    mark_index();
    ASSERT_EQ(read_index_file(v), 0);
    EXPECT_EQ(v.all_last_index, 2);
    EXPECT_EQ(v.all_numbers[0], 1);
    EXPECT_EQ(v.all_numbers[1], 2);
    EXPECT_EQ(v.all_numbers[2], 3);
    EXPECT_EQ(v.all_offsets[0], 0);
    EXPECT_EQ(v.all_offsets[1], o2);
    EXPECT_EQ(v.all_offsets[2], o3);
  }
}

TEST_F(CacheTest, StampDifferingOnlyInYearOrSecondsKeepsTheCache) {
  make_log("FOO.LOG", log_bytes(numbered({1, 2, 3})));
  LogView& v = s_.view();
  ASSERT_EQ(scan_log(v), 3);
  v.last_index = v.all_last_index = 2;
  write_index_file(v);
  for (auto [year, second] : {std::pair{2024, 10}, std::pair{1991, 59}, std::pair{1991, 0}}) {
    set_local_mtime(dir_.file("FOO.LOG"), year, 5, 12, 23, 45, second);
    ASSERT_TRUE(s_.open("FOO.LOG"));
    v.log_stamp = text_stamp(v.log);
    mark_index();
    EXPECT_EQ(read_index_file(v), 0) << year << " second " << second;
    EXPECT_EQ(v.last_index, 2);
  }
}

// Every cache that must not be used: the log is scanned instead, and the index
// is as it was until then.
TEST_F(CacheTest, RefusedCachesLeaveTheIndexUntouched) {
  std::string log = log_bytes(numbered({100, 101, 102}));
  int32_t o1 = static_cast<int32_t>(log.find("=== <0101>"));
  int32_t o2 = static_cast<int32_t>(log.find("=== <0102>"));
  auto records = [](std::vector<std::pair<int, long>> rs) {
    std::string out;
    for (auto [n, o] : rs) {
      char r[40];
      std::snprintf(r, sizeof r, "%04d %08ld ", n, o);
      out += r;
    }
    return out;
  };
  const std::string good = records({{100, 0}, {101, o1}, {102, o2}});
  const std::string path = "FOO.LOG\r\n";
  const std::string stamp = "11 05 12 23 45\r\n";
  struct Case {
    const char* what;
    std::string cache;
  } cases[] = {
      {"the cache as written (control: used)", path + stamp + "2\r\n" + good},
      {"another log's cache", "FOO.TXT\r\n" + stamp + "2\r\n" + good},
      {"a path that only begins like this log's", "FOO.LO\r\n" + stamp + "2\r\n" + good},
      {"another minute", path + "11 05 12 23 46\r\n2\r\n" + good},
      {"another hour", path + "11 05 12 22 45\r\n2\r\n" + good},
      {"another day", path + "11 05 13 23 45\r\n2\r\n" + good},
      {"another month", path + "11 06 12 23 45\r\n2\r\n" + good},
      {"a stamp that is not a number", path + "11 05 12 2x 45\r\n2\r\n" + good},
      {"an empty file", ""},
      {"a first line without its line break", "FOO.LOG"},
      {"a first line longer than a path", std::string(5000, 'x') + "FOO.LOG\r\n" + stamp + "2\r\n" + good},
      {"a count below 0", path + stamp + "-1\r\n" + good},
      {"a count above 1999", path + stamp + "2000\r\n" + good},
      {"a missing count", path + stamp},
      {"a missing record", path + stamp + "3\r\n" + good},
      {"a record cut after its number", path + stamp + "2\r\n" + records({{100, 0}, {101, o1}}) + "0102"},
      {"a record that is not a number", path + stamp + "2\r\n" + records({{100, 0}}) + "01O1 00000001 "},
      {"an offset with a letter in it", path + stamp + "0\r\n0100 0000000x "},
      {"a number with a letter in it", path + stamp + "0\r\n01x0 00000000 "},
      {"an offset that is negative", path + stamp + "0\r\n0100 -0000001 "},
      {"a number beyond 16 bits", path + stamp + "0\r\n40000 00000000 "},
      {"an offset inside a line", path + stamp + "2\r\n" + records({{100, 0}, {101, o1 + 4}, {102, o2}})},
      {"an offset on another message", path + stamp + "2\r\n" + records({{100, 0}, {102, o1}, {102, o2}})},
      {"an offset on a body line", path + stamp + "1\r\n" + records({{100, 0}, {101, o1 - 8}})},
      {"offsets out of order", path + stamp + "2\r\n" + records({{100, 0}, {102, o2}, {101, o1}})},
      {"a repeated entry", path + stamp + "2\r\n" + records({{100, 0}, {100, 0}, {101, o1}})},
      {"an offset past the end", path + stamp + "0\r\n" + records({{100, 100000000}})},
      {"a header line after the last entry", path + stamp + "1\r\n" + records({{100, 0}, {101, o1}})},
  };
  make_log("FOO.LOG", log);
  LogView& v = s_.view();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("FOO.IDX", c.cache);
    mark_index();
    int16_t result = read_index_file(v);
    if (&c == &cases[0]) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(v.last_index, 2);
      continue;
    }
    EXPECT_EQ(result, 1);
    expect_index_marked();
  }
}

// The log edited within the same minute: the stamp test passes, the entries
// do not. One byte less in front of message 101 makes its stored offset land
// on "== <0101>", which is a header line numbered 101 too; it does not start a
// line.
TEST_F(CacheTest, LogChangedWithinTheMinuteIsScannedAgain) {
  std::vector<Message> messages = numbered({100, 101});
  messages[0].body = {"abcdef"};
  make_log("FOO.LOG", log_bytes(messages));
  LogView& v = s_.view();
  ASSERT_EQ(scan_log(v), 2);
  v.last_index = v.all_last_index = 1;
  write_index_file(v);

  const std::string appended = log_bytes(messages) + log_bytes(numbered({102}));
  messages[0].body = {"abcde"};
  struct Change {
    const char* what;
    std::string log;
  } changes[] = {
      {"one byte less before a message", log_bytes(messages)},
      {"a message added at the end", appended},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    make_log("FOO.LOG", c.log);
    mark_index();
    EXPECT_EQ(read_index_file(v), 1);
    expect_index_marked();
  }
  std::string shifted = changes[0].log;
  size_t at = shifted.find("=== <0101>");
  ASSERT_EQ(number_at_sixth_byte(shifted.substr(at + 1, 20).c_str()), 101)
      << "read one byte late the header line still carries its number";
}

// Entries are checked in batches: a fault in a later batch, in the last
// entry, or in the first refuses the cache as well as one in the first few.
TEST_F(CacheTest, EveryEntryIsCheckedHoweverManyThereAre) {
  const Cached c = cached_log(700);
  LogView& v = s_.view();
  mark_index();
  ASSERT_EQ(read_index_file(v), 0) << "the cache as written is used";
  ASSERT_EQ(v.last_index, 699);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(v.offsets[i], c.offsets[i]) << i;
  for (int entry : {0, 255, 256, 300, 513, 699}) {
    SCOPED_TRACE("entry " + std::to_string(entry));
    make_log("FOO.LOG", renumbered(c, entry));
    dir_.write("FOO.IDX", c.cache);
    mark_index();
    EXPECT_EQ(read_index_file(v), 1);
    expect_index_marked();
  }
}

// Read for a first screen of 23 entries a page, a cache of 700 has entries
// 0 … 22 and its last page, 690 … 699, checked at once; 23 … 689, and what
// follows the last, wait for check_index_rest. A changed header line among
// the first is refused at once, index untouched; among the others, or a
// header line appended after the last, it is found by check_index_rest. A
// shift anywhere is found at once: the last page moved.
TEST_F(CacheTest, ReadForAScreenChecksOnlyThePageItOpensOnAndLeavesTheRestForLater) {
  const Cached c = cached_log(700);
  LogView& v = s_.view();
  // Entry -1: the log with one more message after the last entry.
  const std::string appended = log_bytes(numbered([] {
    std::vector<int> numbers;
    for (int i = 0; i < 701; ++i) numbers.push_back(i + 1);
    return numbers;
  }()));
  ASSERT_EQ(appended.compare(0, c.log.size(), c.log), 0);
  struct Case {
    int entry;
    bool at_once;  // found before the first screen, else by check_index_rest
  };
  struct Opening {
    int16_t page_setting;  // 0: the list opens on its first page, 1: on its last
    int first_left, end_left;
    std::vector<Case> cases;
  } openings[] = {
      {0, 23, 700, {{0, true}, {22, true}, {23, false}, {300, false}, {689, false}, {690, false}, {699, false}, {-1, false}}},
      {1, 0, 690, {{0, false}, {22, false}, {300, false}, {689, false}, {690, true}, {699, true}, {-1, false}}},
  };
  for (const Opening& o : openings) {
    SCOPED_TRACE("page setting " + std::to_string(o.page_setting));
    v.settings.page = o.page_setting;
    make_log("FOO.LOG", c.log);
    dir_.write("FOO.IDX", c.cache);
    mark_index();
    ASSERT_EQ(read_index_file_for_screen(v, 23), 0) << "the cache as written";
    EXPECT_EQ(v.last_index, 699);
    EXPECT_EQ(v.unchecked_first, o.first_left);
    EXPECT_EQ(v.unchecked_end, o.end_left);
    EXPECT_TRUE(v.unchecked_tail);
    EXPECT_TRUE(index_left_to_check(v));
    EXPECT_TRUE(check_index_rest(v));
    EXPECT_EQ(v.unchecked_first, v.unchecked_end) << "nothing is left once checked";
    EXPECT_FALSE(index_left_to_check(v));
    EXPECT_EQ(text_tell(v.log), 0) << "the log is left at its start";

    for (const Case& k : o.cases) {
      SCOPED_TRACE("entry " + std::to_string(k.entry));
      make_log("FOO.LOG", k.entry < 0 ? appended : renumbered(c, k.entry));
      dir_.write("FOO.IDX", c.cache);
      mark_index();
      int16_t result = read_index_file_for_screen(v, 23);
      if (k.at_once) {
        EXPECT_EQ(result, 1);
        expect_index_marked();
        EXPECT_EQ(v.unchecked_first, v.unchecked_end);
      } else {
        ASSERT_EQ(result, 0);
        EXPECT_FALSE(check_index_rest(v));
        EXPECT_FALSE(index_left_to_check(v));
        EXPECT_EQ(read_index_file(v), 1) << "the whole check refuses it at once";
      }
    }

    // A log one byte shorter before entry 300: the page shown still fits it
    // when it is the first, and the entries after the shift do not.
    std::string shifted = c.log;
    shifted.erase(static_cast<size_t>(c.offsets[300]) - 3, 1);
    make_log("FOO.LOG", shifted);
    dir_.write("FOO.IDX", c.cache);
    mark_index();
    if (o.page_setting == 0) {
      ASSERT_EQ(read_index_file_for_screen(v, 23), 0);
      EXPECT_FALSE(check_index_rest(v)) << "one byte less before entry 300";
    } else {
      EXPECT_EQ(read_index_file_for_screen(v, 23), 1) << "one byte less before entry 300";
      expect_index_marked();
    }
  }
  v.settings.page = 0;

  // A page that holds every entry leaves none of them for later.
  make_log("FOO.LOG", c.log);
  dir_.write("FOO.IDX", c.cache);
  mark_index();
  ASSERT_EQ(read_index_file_for_screen(v, 700), 0);
  EXPECT_EQ(v.unchecked_first, v.unchecked_end);
  EXPECT_TRUE(v.unchecked_tail) << "what follows the last entry is left all the same";
  make_log("FOO.LOG", appended);
  ASSERT_EQ(read_index_file_for_screen(v, 700), 0);
  EXPECT_FALSE(check_index_rest(v));
}

// The watch of the look after the last entry, stopping it at its
// `stop_at`-th question (0: never).
struct StopAt {
  int stop_at = 0;
  int asked = 0;
};
bool stop_at(void* context, int) {
  auto& w = *static_cast<StopAt*>(context);
  ++w.asked;
  return w.stop_at == 0 || w.asked < w.stop_at;
}

// What follows the last entry, a long run of "=x" lines here, is looked at
// after the first screen (check_index_rest) with the watch asked as in a scan. A look that the watch stops leaves the
// cache standing, as a scan stopped by ESC leaves what it found: the cached
// entries, even where a message was added after them that the whole look
// would have found (and refused the cache for).
TEST_F(CacheTest, ALookAfterTheLastEntryStoppedByTheWatchLeavesTheCache) {
  std::vector<int> numbers;
  for (int i = 1; i <= 30; ++i) numbers.push_back(i);
  std::string equals;
  while (equals.size() < (1u << 20)) equals += "=x\r\n";
  const std::string log = log_bytes(numbered(numbers)) + equals;
  make_log("FOO.LOG", log);
  LogView& v = s_.view();
  ASSERT_EQ(scan_log(v), 30);
  v.last_index = v.all_last_index = 29;
  const std::vector<int32_t> offsets(v.all_offsets.get(), v.all_offsets + 30);
  write_index_file(v);
  const std::string cache = read_file(dir_.file("FOO.IDX"));

  struct Case {
    const char* what;
    std::string log;
    int stop_at;
    bool stands;
  } cases[] = {
      {"the log as cached, looked at to its end", log, 0, true},
      {"the log as cached, the look stopped", log, 3, true},
      {"a message added, looked at to its end", log + log_bytes(numbered({31})), 0, false},
      {"a message added, the look stopped", log + log_bytes(numbered({31})), 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_log("FOO.LOG", c.log);
    dir_.write("FOO.IDX", cache);
    mark_index();
    StopAt w{c.stop_at};
    ASSERT_EQ(read_index_file_for_screen(v, 23), 0);
    ASSERT_TRUE(index_left_to_check(v)) << "the look is left for after the first screen";
    EXPECT_EQ(check_index_rest(v, ScanWatch{nullptr, stop_at, &w}), c.stands);
    if (c.stop_at > 0) {
      EXPECT_EQ(w.asked, c.stop_at) << "the look went on after the watch said no";
    } else {
      EXPECT_GE(w.asked, static_cast<int>(equals.size() / TextStream::kBufferSize)) << "a question for each buffer";
    }
    if (!c.stands) continue;
    ASSERT_EQ(v.last_index, 29);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(v.all_offsets[i], offsets[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(text_tell(v.log), 0) << "the log is left at its start";
  }
}

// A full cache stands for a scan that stopped at 2000 entries: what follows
// the last entry is not looked at.
TEST_F(CacheTest, FullCacheIsUsedWhenTheLogHoldsMore) {
  std::vector<int> numbers;
  for (int i = 0; i < kMaxEntries + 5; ++i) numbers.push_back(i + 1);
  make_log("FOO.LOG", log_bytes(numbered(numbers)));
  LogView& v = s_.view();
  ASSERT_EQ(scan_log(v), kMaxEntries);
  v.last_index = v.all_last_index = kMaxEntries - 1;
  write_index_file(v);
  mark_index();
  EXPECT_EQ(read_index_file(v), 0);
  EXPECT_EQ(v.last_index, kMaxEntries - 1);
  ASSERT_EQ(read_index_file_for_screen(v, 22), 0);
  EXPECT_FALSE(v.unchecked_tail) << "nothing after a full cache's last entry is to be looked at";
}

// The cache through open_log: with save = 1 the scan writes it, the next
// opening takes it without a scan (no progress screen, no keyboard polls).
TEST_F(CacheTest, OpenLogWritesTheCacheAndTheNextOpeningUsesIt) {
  make_log("FOO.LOG", log_bytes(numbered({1, 2, 3, 4})));
  text_close(s_.view().log);
  LogView& v = s_.view();
  v.settings.save = 1;
  std::snprintf(v.file_spec, sizeof v.file_spec, "FOO.LOG");
  ASSERT_TRUE(open_view(v));
  EXPECT_NE(s_.row(17).find("読み込み件数"), std::string::npos) << s_.dump();
  int polls = s_.console().polls();
  EXPECT_GT(polls, 0);
  ASSERT_TRUE(std::filesystem::exists(dir_.file("FOO.IDX")));
  std::string written = read_file(dir_.file("FOO.IDX"));
  EXPECT_EQ(written.substr(0, 9), "FOO.LOG\r\n");

  clear_screen();
  mark_index();
  ASSERT_TRUE(open_view(v));
  EXPECT_EQ(s_.row(17), "") << "no progress screen: " << s_.dump();
  EXPECT_EQ(s_.console().polls(), polls) << "nothing was scanned";
  EXPECT_EQ(v.last_index, 3);
  EXPECT_EQ(v.numbers[3], 4);
  EXPECT_EQ(read_file(dir_.file("FOO.IDX")), written) << "a used cache is not written again";
}

// FOO.LOG and FOO.TXT share FOO.IDX: opening the other one scans it, and with
// save = 1 its cache takes the place of the old one.
TEST_F(CacheTest, LogSharingTheCacheNameReplacesIt) {
  make_log("FOO.LOG", log_bytes(numbered({1, 2})));
  make_log("FOO.TXT", log_bytes(numbered({7, 8, 9})));
  text_close(s_.view().log);
  LogView& v = s_.view();
  v.settings.save = 1;
  std::snprintf(v.file_spec, sizeof v.file_spec, "FOO.LOG");
  ASSERT_TRUE(open_view(v));
  std::snprintf(v.file_spec, sizeof v.file_spec, "FOO.TXT");
  int polls = s_.console().polls();
  ASSERT_TRUE(open_view(v));
  EXPECT_GT(s_.console().polls(), polls) << "FOO.TXT was scanned";
  EXPECT_EQ(v.last_index, 2);
  EXPECT_EQ(v.numbers[0], 7);
  EXPECT_EQ(read_file(dir_.file("FOO.IDX")).substr(0, 9), "FOO.TXT\r\n");
  EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"FOO.IDX", "FOO.LOG", "FOO.TXT"}));
}

// A log whose name is its own cache's, a link to the log standing at the
// cache's name, or a log named like the file the cache is first written to:
// the log is never written over (nor deleted), and never read as a cache.
TEST_F(CacheTest, TheLogIsNeverItsOwnCache) {
  const std::string bytes = log_bytes(numbered({1, 2, 3}));
  const std::string beside = "T.IDX." + std::to_string(getpid()) + ".tmp";
  for (const std::string& name : {std::string("CONF.IDX"), std::string("L.LOG"), beside}) {
    SCOPED_TRACE(name);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    make_log(name, bytes);
    if (name == "L.LOG") std::filesystem::create_symlink("L.LOG", dir_.file("L.IDX"));
    LogView& v = s_.view();
    std::snprintf(v.log_path, sizeof v.log_path, "%s", (name == "L.LOG" ? "L.IDX" : name).c_str());
    ASSERT_EQ(scan_log(v), 3);
    v.last_index = v.all_last_index = 2;
    write_index_file(v);
    EXPECT_EQ(read_file(dir_.file(name)), bytes) << "the log is as it was";
    EXPECT_EQ(files_in(dir_.path()).size(), name == "L.LOG" ? 2u : 1u) << "nothing else was written";
    if (name == "L.LOG") {
      EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("L.IDX")));
    }
  }
  // A log that reads as a valid cache of itself is still scanned.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
  make_log("SELF.IDX", "SELF.IDX\r\n11 05 12 23 45\r\n0\r\n0000 00000000 ");
  mark_index();
  EXPECT_EQ(read_index_file(s_.view()), 1);
  expect_index_marked();
}

// A cache name that stands for a FIFO or a device is refused without being
// opened: a writer waiting on the FIFO stays waiting.
TEST_F(CacheTest, ACacheThatIsNoRegularFileIsNeverOpened) {
  make_log("FOO.LOG", log_bytes(numbered({1, 2})));
  const std::string fifo = dir_.file("FOO.IDX");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);  // waits for a reader
    _exit(fd >= 0 ? 0 : 1);
  }
  // The writer sleeps in its open until a reader opens the FIFO.
  const bool waiting = wait_until([&] { return blocked_in_syscall(writer) == SYS_openat; });
  EXPECT_TRUE(waiting) << "the writer never came to wait in its open";
  mark_index();
  EXPECT_EQ(read_index_file(s_.view()), 1);
  expect_index_marked();
  // A reader's open wakes the writer before that open returns: a writer
  // still asleep in its open was never met.
  if (waiting) {
    EXPECT_EQ(blocked_in_syscall(writer), SYS_openat) << "the FIFO was opened";
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  std::filesystem::remove(fifo);
  std::filesystem::create_symlink("/dev/null", fifo);
  EXPECT_EQ(read_index_file(s_.view()), 1);
  expect_index_marked();
}

// A cache that cannot be put in place leaves nothing behind, and the old one
// (here a directory standing at the name) is as it was.
TEST_F(CacheTest, FailedWriteLeavesNoFile) {
  make_log("FOO.LOG", log_bytes(numbered({1, 2})));
  LogView& v = s_.view();
  ASSERT_EQ(scan_log(v), 2);
  v.last_index = v.all_last_index = 1;
  std::filesystem::create_directory(dir_.file("FOO.IDX"));
  std::filesystem::create_directory(dir_.file("FOO.IDX") + "/inside");
  write_index_file(v);
  EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"FOO.IDX", "FOO.LOG"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("FOO.IDX") + "/inside"));
  mark_index();
  EXPECT_EQ(read_index_file(v), 1) << "a directory is no cache";
  expect_index_marked();
}

}  // namespace
