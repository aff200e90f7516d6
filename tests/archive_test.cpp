// The search of a whole archive: the matching cases of the list search over
// many logs at once, the parallel search against each log searched alone
// with the list search's reading, every message of a log beyond the list's
// 2000, and the real program's --search and --json: output, order and exit
// status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_search.h"
#include "archive/search_command.h"
#include "export/export_log.h"
#include "frame/texts.h"
#include "log/log_reader.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"
#include "search/narrow.h"
#include "support/json_value.h"
#include "support/match_cases.h"
#include "support/scenario.h"

namespace {

using testing_support::sjis;
using testing_support::TempDir;

std::string header(int number, const std::string& name = "Z") {
  char buf[80];
  std::snprintf(buf, sizeof buf, "=== <%04d> 91/05/12 23:45, PCS00001 (", number);
  return std::string(buf) + name + ")\r\n";
}

search::Needle needle_of(const std::string& sjis_text) {
  search::Needle n;
  search::compile_needle(sjis_text.data(), sjis_text.size(), n);
  return n;
}

// What the search delivered, part by part, joined per log.
struct Found {
  std::vector<std::vector<int64_t>> offsets;  // per log, the messages that hold the text
  std::vector<int64_t> messages;              // per log
  std::vector<std::string> failures;          // per log, "" when none
  std::vector<size_t> order;                  // the logs of the parts, as delivered
  bool finished = false;
};

Found search_logs(const std::vector<std::string>& logs, const std::string& text, int threads, int64_t part_bytes) {
  const search::Needle needle = needle_of(text);
  Found found;
  found.offsets.resize(logs.size());
  found.messages.assign(logs.size(), 0);
  found.failures.assign(logs.size(), "");
  archive::ArchiveSearch job;
  job.logs = &logs;
  job.needle = &needle;
  job.threads = threads;
  job.part_bytes = part_bytes;
  job.context = &found;
  job.deliver = [](void* c, archive::PartResult& part) {
    auto& f = *static_cast<Found*>(c);
    f.order.push_back(part.log);
    for (const archive::MessageHit& hit : part.hits) {
      EXPECT_FALSE(hit.lines.empty()) << "a hit without a line at " << hit.offset;
      f.offsets[part.log].push_back(hit.offset);
    }
    f.messages[part.log] += part.messages;
    if (part.failure != nullptr) f.failures[part.log] = part.failure;
    return true;
  };
  found.finished = archive::search_archive(job);
  return found;
}

// One log searched alone: its header lines by the scan's reference walk,
// each message weighed by the list search's reading.
std::vector<int64_t> search_alone(const std::string& path, const std::string& text, int64_t* messages) {
  const search::Needle needle = needle_of(text);
  TextStream log;
  EXPECT_TRUE(text_open(log, path.c_str()));
  std::vector<int64_t> offsets;
  walk_header_lines(
      log,
      [&](int64_t at, const char*) {
        offsets.push_back(at);
        return true;
      },
      [](int64_t) { return true; });
  std::vector<uint8_t> storage(TextStream::kMargin + (1u << 16) + TextStream::kSlack);
  search::LogSearch search(log, needle, storage.data() + TextStream::kMargin, 1u << 16);
  std::vector<int64_t> holding;
  for (int64_t at : offsets) {
    const bool holds = search.holds(at);
    const int lines = search.matching_lines(at, [](void*, const char*, size_t) {}, nullptr);
    EXPECT_EQ(holds, lines > 0) << "the message at " << at << " of " << path;
    if (holds) holding.push_back(at);
  }
  text_close(log);
  *messages = static_cast<int64_t>(offsets.size());
  return holding;
}

// Each case of the list search's table as a log of its own, all of them
// searched side by side: a log holds the text exactly when the case says so.
TEST(ArchiveMatching, TheListSearchsCasesOverManyLogsAtOnce) {
  TempDir dir;
  const std::vector<testing_support::MatchCase> cases = testing_support::match_cases();
  for (const testing_support::MatchCase& c : cases) {
    std::vector<std::string> logs;
    // The case's log between two that cannot hold the text.
    logs.push_back(dir.write("before.log", header(1) + "\r\n\r\n"));
    logs.push_back(dir.write("case.log", header(1) + "  " + c.line + "\r\n  after\r\n" + header(2) + "\r\n\r\n"));
    logs.push_back(dir.write("after.log", header(3) + "\r\n\r\n"));
    const Found f = search_logs(logs, c.text, 3, 16 << 20);
    ASSERT_TRUE(f.finished);
    EXPECT_TRUE(f.offsets[0].empty() && f.offsets[2].empty()) << c.what;
    EXPECT_EQ(f.offsets[1], c.found ? std::vector<int64_t>{0} : std::vector<int64_t>{}) << c.what;
    EXPECT_EQ(f.messages[1], 2) << c.what;
  }
}

// Random logs with everything that makes a line other than plain, searched
// together in small parts by several threads, against each log searched
// alone: the same messages, in order, and every part of every log given in
// the order of the logs. The last log is larger than the reads its header
// lines are found with, so that messages stand across two of them.
TEST(ArchiveSearch, InPartsSideBySideAsEachLogAlone) {
  TempDir dir;
  std::mt19937 random(20260101);
  const std::vector<std::string> kinds = {
      "  a plain line of the message\r\n",
      "  the modem is here\r\n",
      "  ﾓﾃﾞﾑ in half-width\r\n",
      "  " + std::string(150, 'x') + "modem" + std::string(30, 'y') + "\r\n",
      "  mo\rdem split by a lone carriage return\r\n",
      "|end|\r\n",
      "  modem before |end| on one line\r\n",
      std::string(text::kPagerMore) + "\r\n",
      "=== a boundary line\r\n",
      "= <not quite> a header\r\n",
      std::string("  a zero \0 byte then modem\r\n", 28),
      "  " + std::string(79, 'q') + "\r\n",
      "\r\n",
  };
  const std::string texts[] = {"modem", sjis("モデム"), "x"};
  std::vector<std::string> logs;
  for (int k = 0; k < 12; ++k) {
    std::string log;
    const int messages = k == 11 ? 5000 : 1 + static_cast<int>(random() % 60);
    for (int m = 1; m <= messages; ++m) {
      log += random() % 7 == 0 ? header(m, sjis("ﾓﾃﾞﾑ好き")) : header(m);
      const int lines = static_cast<int>(random() % 12);
      for (int l = 0; l < lines; ++l) log += sjis(kinds[random() % kinds.size()]);
    }
    if (k == 5) log += "\x1A" + header(999) + "  modem after the end of the file\r\n\r\n";
    if (k == 7) log += header(1000) + "  modem on a last line without its line feed";
    logs.push_back(dir.write("log" + std::to_string(k) + ".log", log));
  }
  // The quick look at the messages' bytes with AVX2 where the processor has
  // it, then with SSE2.
  for (const bool avx2 : {true, false}) {
    search::set_search_avx2(avx2);
    for (const std::string& text : texts) {
      for (int64_t part_bytes : {int64_t{200}, int64_t{1000}, int64_t{300} << 10, int64_t{16} << 20}) {
        const Found f = search_logs(logs, text, 4, part_bytes);
        ASSERT_TRUE(f.finished);
        size_t hits = 0;
        for (const std::vector<int64_t>& o : f.offsets) hits += o.size();
        EXPECT_GT(hits, 20u) << "the logs hold the text often";
        for (size_t k = 0; k < logs.size(); ++k) {
          int64_t messages = 0;
          EXPECT_EQ(f.offsets[k], search_alone(logs[k], text, &messages))
              << logs[k] << " parts of " << part_bytes << (avx2 ? ", AVX2" : ", SSE2");
          EXPECT_EQ(f.messages[k], messages) << logs[k] << " parts of " << part_bytes;
        }
        for (size_t p = 1; p < f.order.size(); ++p) EXPECT_LE(f.order[p - 1], f.order[p]);
      }
    }
  }
  search::set_search_avx2(true);
}

TEST(ArchiveSearch, EveryMessageOfALogCountsNotOnlyTheFirst2000) {
  TempDir dir;
  std::string log;
  for (int m = 1; m <= 2600; ++m) log += header(m) + (m == 2400 || m == 2 ? "  the needle\r\n" : "  hay\r\n") + "\r\n";
  const std::string path = dir.write("big.log", log);
  const Found f = search_logs({path}, "needle", 2, 1 << 14);
  ASSERT_EQ(f.offsets[0].size(), 2u);
  EXPECT_EQ(f.messages[0], 2600);
  EXPECT_EQ(f.offsets[0][1], static_cast<int64_t>(log.find(header(2400))));
}

TEST(ArchiveSearch, ALogThatCannotBeReadIsNamedTheOthersAreSearched) {
  TempDir dir;
  const std::string good = dir.write("good.log", header(1) + "  modem\r\n\r\n");
  const std::vector<std::string> logs = {dir.file("missing.log"), dir.path(), good};
  const Found f = search_logs(logs, "modem", 2, 16 << 20);
  EXPECT_EQ(f.failures[0], "No such file or directory");
  EXPECT_EQ(f.failures[1], "Is a directory");
  EXPECT_EQ(f.failures[2], "");
  EXPECT_EQ(f.offsets[2], std::vector<int64_t>{0});
}

TEST(ArchiveSearch, APollThatSaysNoStopsItBeforeTheNextPart) {
  TempDir dir;
  std::vector<std::string> logs;
  for (int k = 0; k < 6; ++k) logs.push_back(dir.write("l" + std::to_string(k) + ".log", header(1) + "  modem\r\n\r\n"));
  const search::Needle needle = needle_of("modem");
  struct Count {
    int delivered = 0;
  } count;
  archive::ArchiveSearch job;
  job.logs = &logs;
  job.needle = &needle;
  job.threads = 3;
  job.context = &count;
  job.deliver = [](void* c, archive::PartResult&) {
    ++static_cast<Count*>(c)->delivered;
    return true;
  };
  job.poll = [](void* c, size_t) { return static_cast<Count*>(c)->delivered < 2; };
  EXPECT_FALSE(archive::search_archive(job));
  EXPECT_EQ(count.delivered, 2);
}

// --search run in this process, its standard output caught in a file and
// what it reports caught by the in-memory console.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

CommandRun run_search_command(const TempDir& dir, const std::string& text, const std::vector<std::string>& logs,
                              bool json, const archive::ArchiveSearch& how) {
  testing_support::Scenario s;
  std::vector<const char*> files;
  for (const std::string& log : logs) files.push_back(log.c_str());
  const std::string out = dir.file("stdout.txt");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_TRUE(saved >= 0 && fd >= 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  CommandRun r;
  r.status = archive::search_command(text.c_str(), files, json, how);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  r.out = testing_support::read_file(out);
  r.err = s.console().reported();
  return r;
}

// A log cut or replaced while its parts are searched, from the search's own
// hook before a part is opened: the first part, or the second once the
// first is done (one thread takes the parts in order). A log that shrinks
// gives what is left of it, as if it had been that short; one replaced by a
// rename is read as the file that was opened, whatever came in its place;
// one replaced before anything of it was read is the new file, whole, though
// its parts were laid out for the old one. The same with --json: every field
// is read from one file. Each run is judged against the same command over
// the bytes it should have read, untouched, and by its own result.
TEST(ArchiveSearch, ALogCutOrReplacedWhileItIsSearched) {
  TempDir dir;
  auto log_of = [](int messages, const std::string& word, int every) {
    std::string log;
    for (int m = 1; m <= messages; ++m) {
      log += header(m) + (m % every == 0 ? "  modem " + word + " " + std::to_string(m) : std::string("  hay")) +
             "\r\n\r\n";
    }
    return log;
  };
  const std::string old_log = log_of(40, "old", 3);
  const std::string shorter = log_of(10, "new", 2);
  const std::string longer = log_of(120, "new", 2);
  constexpr int64_t kPart = 400;
  const size_t second_part = old_log.find("=== <", kPart);  // the first message of the second part
  const size_t cut = old_log.find(header(21)) + header(21).size() + 5;  // in "  modem old 21"
  ASSERT_EQ(old_log.substr(cut - 5, 5), "  mod");
  enum class Act { truncate, rename };
  struct Case {
    const char* what;
    int64_t before;       // the part (its first byte) the change comes before
    Act act;
    std::string changed;  // the bytes cut to, or the file renamed over the log
    std::string read;     // the bytes the search should have read
    int status;
    std::string last;     // the last line of the output
    std::string err;      // what is reported
  };
  const std::string name = dir.file("log.LOG");
  const std::string other = dir.write("other.LOG", header(1) + "  modem other\r\n\r\n");
  const std::string other_line = other + ":1:  modem other\n";
  const std::vector<Case> cases = {
      {"cut in a message, before the second part", kPart, Act::truncate, old_log.substr(0, cut), old_log.substr(0, cut), 0,
       other_line, ""},
      {"cut to nothing, before the second part", kPart, Act::truncate, "", old_log.substr(0, second_part), 0, other_line,
       ""},
      {"cut to nothing, before the first part", 0, Act::truncate, "", "", 0, other_line,
       "veldis: " + name + ": no message in it: not a log\n"},
      {"replaced by a shorter log, before the second part", kPart, Act::rename, shorter, old_log, 0, other_line, ""},
      {"replaced by a longer log, before the second part", kPart, Act::rename, longer, old_log, 0, other_line, ""},
      {"replaced by a shorter log, before the first part", 0, Act::rename, shorter, shorter, 0, other_line, ""},
      {"replaced by a longer log, before the first part", 0, Act::rename, longer, longer, 0, other_line, ""},
  };
  struct Hook {
    const Case* c = nullptr;
    std::string name;
    std::string spare;
    int fired = 0;
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (json ? ", --json" : ""));
      Hook hook{&c, name, dir.write("spare.LOG", c.changed)};
      dir.write("log.LOG", old_log);
      archive::ArchiveSearch how;
      how.threads = 1;
      how.part_bytes = kPart;
      how.before_part.context = &hook;
      how.before_part.starting = [](void* context, size_t log, int64_t from) {
        auto& h = *static_cast<Hook*>(context);
        if (log != 0 || from != h.c->before || h.fired++ > 0) return;
        if (h.c->act == Act::truncate) {
          ASSERT_EQ(::truncate(h.name.c_str(), static_cast<off_t>(h.c->changed.size())), 0);
        } else {
          ASSERT_EQ(std::rename(h.spare.c_str(), h.name.c_str()), 0);
        }
      };
      const CommandRun changed = run_search_command(dir, "modem", {name, other}, json, how);
      EXPECT_EQ(hook.fired, 1);
      EXPECT_EQ(testing_support::read_file(name), c.changed) << "the change was made";
      // The same search over the bytes it should have read, left alone.
      dir.write("log.LOG", c.read);
      archive::ArchiveSearch plain;
      plain.threads = 1;
      plain.part_bytes = kPart;
      const CommandRun expected = run_search_command(dir, "modem", {name, other}, json, plain);
      EXPECT_EQ(changed.status, c.status) << changed.err;
      EXPECT_EQ(changed.status, expected.status);
      EXPECT_EQ(changed.err, c.err);
      EXPECT_EQ(changed.out, expected.out);
      if (!json) {
        EXPECT_EQ(changed.out.substr(changed.out.rfind('\n', changed.out.size() - 2) + 1), c.last) << changed.out;
      }
    }
  }
}

// The pattern's names in byte order, each with the pattern's folder; plain
// names as they are; a pattern that matches nothing set apart.
TEST(ArchiveLogs, PatternsAndNamesInTheirOrder) {
  TempDir dir;
  dir.write("b.log", "x");
  dir.write("a.log", "x");
  dir.write("c.txt", "x");
  const std::string pattern = dir.path() + "/*.log";
  const std::string none = dir.path() + "/*.none";
  std::vector<std::string> unmatched;
  const std::vector<std::string> logs = archive::logs_named({"z.log", pattern.c_str(), none.c_str()}, unmatched);
  EXPECT_EQ(logs, (std::vector<std::string>{"z.log", dir.path() + "/a.log", dir.path() + "/b.log"}));
  EXPECT_EQ(unmatched, std::vector<std::string>{none});
}

// The real program.
struct ShellRun {
  int status;
  std::string out;
  std::string err;
};

ShellRun run_shell(const TempDir& dir, const std::string& command) {
  const std::string out = dir.file("out.txt");
  const std::string err = dir.file("err.txt");
  const std::string script = dir.write("run.sh", "set -o pipefail\ncd " + dir.path() + "\nexport LANG=C.UTF-8 LC_ALL=C.UTF-8\n" + command + "\n");
  const int raw = std::system(("bash " + script + " >" + out + " 2>" + err + " </dev/null").c_str());
  ShellRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = testing_support::read_file(out);
  r.err = testing_support::read_file(err);
  return r;
}

const std::string kVeldis = VELDIS_BINARY;

class ArchiveProgram : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    dir.write("one.txt", header(7) + sjis("標題: ﾓﾃﾞﾑの話\r\n  新しいモデムを\r\n  買った\x01です\r\n  モデム\r\n"));
    dir.write("two.LOG", header(12, sjis("モデム君")) + "  nothing\r\n\r\n" + header(13) + "  none\r\n\r\n");
    dir.write("sp ace.LOG", header(3) + sjis("  ＭＯＤＥＭ and モデム\r\n\r\n"));
  }
};

TEST_F(ArchiveProgram, LinesAsLogNumberTextInTheOrderOfTheArguments) {
  const ShellRun r = run_shell(dir, kVeldis + " --search " + "モデム one.txt '*.LOG'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The last line of a message is not shown, and so not searched; a control
  // byte shows as '?'; the pattern's names come in byte order.
  EXPECT_EQ(r.out,
            "one.txt:7:標題: ﾓﾃﾞﾑの話\n"
            "one.txt:7:  新しいモデムを\n"
            "sp ace.LOG:3:  ＭＯＤＥＭ and モデム\n"
            "two.LOG:12:=== <0012> 91/05/12 23:45, PCS00001 (モデム君)\n");
  const ShellRun controls = run_shell(dir, kVeldis + " --search " + "買った one.txt");
  EXPECT_EQ(controls.out, "one.txt:7:  買った?です\n");
}

TEST_F(ArchiveProgram, ExitStatusAsGrep) {
  struct Case {
    const char* what;
    std::string args;
    int status;
    std::string err;  // a part of the error stream ("" for none at all)
  };
  const std::vector<Case> cases = {
      {"nothing matches", "--search zzz one.txt two.LOG", 1, ""},
      {"a log that is not there, the others still searched", "--search nothing missing.log two.LOG", 2,
       "veldis: missing.log: No such file or directory"},
      {"a pattern that matches nothing", "--search nothing '*.none' two.LOG", 2, "veldis: no file matches '*.none'"},
      {"a text without a Shift_JIS form", "--search 😀 one.txt", 2, "has no Shift_JIS form"},
      {"a text of more than 60 bytes", "--search " + std::string(61, 'a') + " one.txt", 2, "longer than 60 bytes"},
      {"no log named", "--search modem", 2, "needs a log or a pattern"},
      {"no text", "--search", 2, "requires an argument"},
      {"--json alone", "--json one.txt", 2, "--json goes with --search"},
      {"a directory", "--search modem .", 2, "veldis: .: Is a directory"},
  };
  for (const Case& c : cases) {
    const ShellRun r = run_shell(dir, kVeldis + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
    }
  }
  // What matched in the logs that could be read is written all the same.
  const ShellRun partly = run_shell(dir, kVeldis + " --search nothing two.LOG missing.log");
  EXPECT_EQ(partly.status, 2);
  EXPECT_EQ(partly.out, "two.LOG:12:  nothing\n");
}

// A folder as archives are: files that are no logs, a FIFO and a folder
// named like logs, names with quotes and with a byte no locale reads. Each
// has a defined result; nothing blocks (a FIFO opened would wait for a
// writer), and the logs among them are all searched.
TEST_F(ArchiveProgram, AFolderOfEverySortOfFile) {
  TempDir mixed;
  const std::string log = header(7) + "  modem here\r\n\r\n";
  mixed.write("q'uo\"te.LOG", log);
  mixed.write("bad\xff.LOG", log);
  mixed.write("empty.LOG", "");
  mixed.write("utf8.LOG", "\xe3\x83\xa2\xe3\x83\x87\xe3\x83\xa0 modem\n");
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  mixed.write("bin.LOG", binary);
  ASSERT_EQ(::mkfifo(mixed.file("fifo.LOG").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(mixed.file("dir.LOG").c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::string args;
    int status;
    std::string out;
    std::vector<std::string> err;  // lines the error stream holds
  };
  const std::vector<Case> cases = {
      {"the pattern: the logs by their bytes, the others named", "--search modem '*.LOG'", 0,
       "bad\xff.LOG:7:  modem here\nq'uo\"te.LOG:7:  modem here\n",
       {"veldis: bin.LOG: no message in it: not a log", "veldis: empty.LOG: no message in it: not a log",
        "veldis: utf8.LOG: no message in it: not a log"}},
      {"a FIFO given by name is never opened", "--search modem fifo.LOG", 2, "", {"veldis: fifo.LOG: Not a regular file"}},
      {"a folder given by name", "--search modem dir.LOG", 2, "", {"veldis: dir.LOG: Is a directory"}},
  };
  for (const Case& c : cases) {
    const ShellRun r = run_shell(mixed, "timeout 60 " + kVeldis + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    for (const std::string& line : c.err) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << c.what << ": " << r.err;
  }
  // Ten thousand logs through one pattern: every one of them, in order.
  TempDir many;
  for (int i = 1; i <= 10000; ++i) many.write("f" + std::to_string(100000 + i) + ".LOG", header(i % 9000 + 1) + "  modem\r\n\r\n");
  const ShellRun r = run_shell(many, "timeout 120 " + kVeldis + " --search modem '*.LOG'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    ASSERT_EQ(line.rfind("f" + std::to_string(100000 + n) + ".LOG:", 0), 0u) << line;
  }
  EXPECT_EQ(n, 10000);
}

TEST_F(ArchiveProgram, AClosedPipeEndsItQuietly) {
  std::string log;
  for (int m = 1; m <= 20000; ++m) log += header(m) + "  modem" + std::string(60, '.') + "\r\n\r\n";
  dir.write("many.log", log);
  const ShellRun r = run_shell(dir, kVeldis + " --search modem many.log | head -n 1");
  EXPECT_EQ(r.out, "many.log:1:  modem" + std::string(60, '.') + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
}

// --json: one object per matching message, its fields those of --export for
// the same message, and the lines that hold the text.
TEST_F(ArchiveProgram, JsonRecordsHoldTheExportsFields) {
  const std::string sample = std::string(VELDIS_SOURCE_DIR) + "/examples/sample.log";
  const ShellRun searched = run_shell(dir, kVeldis + " --search '=== <' --json " + sample);
  const ShellRun exported = run_shell(dir, kVeldis + " --export " + sample);
  ASSERT_EQ(searched.status, 0) << searched.err;
  auto records = [](const std::string& text) {
    std::vector<JsonValue> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      JsonValue v;
      std::string why;
      EXPECT_TRUE(JsonReader::parse(line.data(), line.size(), v, &why)) << why << ": " << line;
      out.push_back(std::move(v));
    }
    return out;
  };
  const std::vector<JsonValue> found = records(searched.out);
  const std::vector<JsonValue> all = records(exported.out);
  ASSERT_EQ(found.size(), all.size());
  ASSERT_GT(found.size(), 10u);
  for (size_t k = 0; k < found.size(); ++k) {
    for (const char* key : {"number", "kind", "id", "name", "date", "title", "offset"}) {
      const JsonValue* a = found[k].get(key);
      const JsonValue* b = all[k].get(key);
      ASSERT_TRUE(a != nullptr && b != nullptr) << key;
      EXPECT_EQ(a->type, b->type) << key << " of record " << k;
      EXPECT_EQ(a->text, b->text) << key << " of record " << k;
    }
    EXPECT_EQ(found[k].get("log")->text, sample);
    const JsonValue* lines = found[k].get("lines");
    ASSERT_TRUE(lines != nullptr);
    ASSERT_EQ(lines->items.size(), 1u);
    EXPECT_EQ(lines->items[0].text.rfind("=== <", 0), 0u);
  }
  const ShellRun one = run_shell(dir, kVeldis + " --json --search モデム one.txt");
  EXPECT_EQ(one.out,
            "{\"log\":\"one.txt\",\"number\":7,\"kind\":\"base\",\"id\":\"PCS00001\",\"name\":\"Z\",\"date\":\"1991-05-"
            "12T23:45\",\"title\":\"ﾓﾃﾞﾑの話\",\"offset\":0,\"lines\":[\"標題: ﾓﾃﾞﾑの話\",\"  新しいモデムを\"]}\n");
  // A time of day with seconds gives the date its full length, as the export writes it.
  dir.write("seconds.txt", sjis("=== <0009> 91/05/12 23:45:07, PCS00001 (Z)\r\n標題: モデム\r\n\r\n"));
  const ShellRun with_seconds = run_shell(dir, kVeldis + " --json --search モデム seconds.txt");
  const ShellRun exported_seconds = run_shell(dir, kVeldis + " --export seconds.txt");
  ASSERT_EQ(with_seconds.status, 0) << with_seconds.err;
  ASSERT_EQ(records(with_seconds.out).size(), 1u);
  ASSERT_EQ(records(exported_seconds.out).size(), 1u);
  EXPECT_EQ(records(with_seconds.out)[0].get("date")->text, "1991-05-12T23:45:07");
  EXPECT_EQ(records(exported_seconds.out)[0].get("date")->text, "1991-05-12T23:45:07");
}

}  // namespace
