// The export to JSON Lines: the sample log field by field, odd headers, the
// text (every line up to the next header line), conversion of every byte,
// the errors (a log cut short while exported among them), and the real
// program's --export on pipes, full disks and redirected output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_log.h"
#include "export/json_text.h"
#include "frame/texts.h"
#include "support/json_value.h"
#include "support/scenario.h"

namespace {

using testing_support::crlf;
using testing_support::Scenario;
using testing_support::sjis;
using testing_support::TempDir;

// What the export wrote, and when the sink is to fail.
struct Capture {
  std::string out;
  size_t fail_after = SIZE_MAX;  // bytes accepted before the sink fails
  SinkResult failure = SinkResult::failed;
  std::function<void()> at_first_write;  // done once, after the first block is taken
  size_t first_block = 0;                // the bytes of that block
};

SinkResult capture_write(ExportSink& sink, const char* data, size_t n) {
  auto* c = static_cast<Capture*>(sink.context);
  if (c->at_first_write && c->out.size() + n <= c->fail_after) {
    c->first_block = n;
    c->out.append(data, n);
    c->at_first_write();
    c->at_first_write = nullptr;
    return SinkResult::ok;
  }
  if (c->out.size() + n > c->fail_after) {
    std::snprintf(sink.why, sizeof sink.why, "No space left on device");
    return c->failure;
  }
  c->out.append(data, n);
  return SinkResult::ok;
}

struct Exported {
  ExportEnd end;
  std::vector<JsonValue> records;
  std::string raw;
  std::string reported;
  size_t first_block = 0;  // the bytes of the first block written
};

Exported run_export(const std::string& path, Capture capture = {}) {
  Scenario s;  // the in-memory console catches what is reported
  ExportSink sink;
  sink.write = capture_write;
  sink.context = &capture;
  Exported e;
  e.end = export_log(path.c_str(), sink);
  e.raw = capture.out;
  e.first_block = capture.first_block;
  e.reported = s.console().reported();
  std::istringstream lines(capture.out);
  std::string line;
  while (std::getline(lines, line)) {
    JsonValue v;
    std::string why;
    EXPECT_TRUE(JsonReader::parse(line.data(), line.size(), v, &why)) << why << ": " << line;
    e.records.push_back(std::move(v));
  }
  if (!capture.out.empty()) {
    EXPECT_EQ(capture.out.back(), '\n') << "the last record is not ended";
  }
  return e;
}

// A field as text, for comparisons: strings as they are, numbers by their
// digits, null as "null", arrays as "[a,b]".
std::string field(const JsonValue& record, const char* key) {
  const JsonValue* v = record.get(key);
  // A key that is not there gives a text of its own, so it cannot pass for a field that is present
  // and null.
  if (v == nullptr) return "<missing>";
  switch (v->type) {
    case JsonValue::null: return "null";
    case JsonValue::string:
    case JsonValue::number: return v->text;
    case JsonValue::array: {
      std::string s = "[";
      // The comma goes before each item but the first: two items 103 and 106 give "[103,106]", and
      // an empty array gives "[]".
      for (size_t i = 0; i < v->items.size(); ++i) s += (i ? "," : "") + v->items[i].text;
      return s + "]";
    }
    default: return "<other>";
  }
}

// The order counts as well as the names: the sample test compares the keys of each record with
// this list position by position.
const std::vector<std::string> kFieldOrder = {"number", "kind", "id", "name", "date", "title",
                                              "base", "comments", "offset", "text"};

std::string sample_path() { return std::string(VELDIS_SOURCE_DIR) + "/examples/sample.log"; }

std::string read_text(const std::string& path) { return testing_support::read_file(path); }

// The sample's readable source, message by message, as the export gives
// each: every line from its header line up to the next one (the last one to
// the end), pager prompts (at the start of a line) left out.
std::vector<std::string> sample_texts() {
  std::istringstream in(read_text(std::string(VELDIS_SOURCE_DIR) + "/examples/sample.utf8.txt"));
  std::vector<std::vector<std::string>> messages;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== <", 0) == 0) messages.emplace_back();
    if (messages.empty()) continue;
    if (line.rfind("- 【つづく】", 0) == 0 || line.rfind("- 【おわり】", 0) == 0) continue;
    messages.back().push_back(line);
  }
  std::vector<std::string> texts;
  for (auto& m : messages) {
    std::string t;
    for (const auto& l : m) t += l + "\n";
    texts.push_back(t);
  }
  return texts;
}

TEST(ExportSample, EveryMessageInOrderWithTheScansOffsetsAndEveryLine) {
  Exported e = run_export(sample_path());
  ASSERT_EQ(e.end, ExportEnd::done);
  EXPECT_EQ(e.reported, "");

  Scenario s;
  const int entries = s.open_and_scan(sample_path());
  ASSERT_EQ(static_cast<int>(e.records.size()), entries);
  const std::vector<std::string> texts = sample_texts();
  ASSERT_EQ(texts.size(), e.records.size());
  for (size_t i = 0; i < e.records.size(); ++i) {
    const JsonValue& r = e.records[i];
    ASSERT_EQ(r.keys.size(), kFieldOrder.size()) << "record " << i;
    for (size_t k = 0; k < kFieldOrder.size(); ++k) EXPECT_EQ(r.keys[k], kFieldOrder[k]);
    EXPECT_EQ(field(r, "offset"), std::to_string(s.view().all_offsets[i])) << "record " << i;
    EXPECT_EQ(field(r, "number"), std::to_string(s.view().all_numbers[i])) << "record " << i;
    EXPECT_EQ(field(r, "text"), texts[i]) << "record " << i;
  }
}

// Expected fields in the form field() gives them: the number without leading zeros, an absent base
// as "null", the comments as "[a,b]". A null title means that the title is not compared.
struct SampleRecord {
  const char* number;
  const char* kind;
  const char* id;
  const char* name;
  const char* date;
  const char* title;
  const char* base;
  const char* comments;
};

// Picks records that differ in kind, links, name width and header form, and finds each by its
// number, not by its position in the export.
TEST(ExportSample, FieldByField) {
  const SampleRecord kExpected[] = {
      {"101", "base", "PCS02111", "山田太郎", "1991-06-01T21:03", "９６００ｂｐｓのモデムを買いました", "null", "[103,106]"},
      {"102", "comment", "PCS04502", "小林恵子", "1991-06-01T21:40", "Re: 通信ソフトの漢字コード設定", "97", "[]"},
      {"106", "comment", "PCS01987", "ｶｽﾞﾔ", "1991-06-02T00:15", "Re: ９６００ｂｐｓのモデムを買いました", "101",
       "[108]"},
      {"107", "deleted", "PCS06611", "にしむら", "1991-06-02T03:10", "※著者が消去しました", "null", "[]"},
      {"109", "base", "PCS07070", "ﾓﾃﾞﾑ大好き＠さとう", "1991-06-02T19:55", "ＡＴＯＫとＶＪＥ、どちらが使いやすい？",
       "null", "[110,112]"},
      // A header block closed by its header end: no title line.
      {"111", "base", "PCS00010", "森下＠シスオペ", "1991-06-03T00:00", "", "null", "[]"},
      {"113", "base", "PCS01987", "ｶｽﾞﾔ", "1991-06-03T20:30", "【雑談】９８のゲーム、最近なにやってます？", "null",
       "[114,115,116]"},
      // Deleted after its comment marker: still deleted, the base kept.
      {"115", "deleted", "PCS06611", "にしむら", "1991-06-03T21:40", "※著者が消去しました", "113", "[]"},
      {"146", "base", "PCS00010", "森下＠シスオペ", "1991-06-14T00:30", nullptr, "null", "[]"},
  };
  Exported e = run_export(sample_path());
  ASSERT_EQ(e.end, ExportEnd::done);
  for (const SampleRecord& want : kExpected) {
    const JsonValue* got = nullptr;
    for (const JsonValue& r : e.records) {
      // There is no break, so if a number occurred twice the later record would be compared.
      if (field(r, "number") == want.number) got = &r;
    }
    // Fatal, because got is dereferenced from here on.
    ASSERT_NE(got, nullptr) << want.number;
    EXPECT_EQ(field(*got, "kind"), want.kind) << want.number;
    EXPECT_EQ(field(*got, "id"), want.id) << want.number;
    EXPECT_EQ(field(*got, "name"), want.name) << want.number;
    EXPECT_EQ(field(*got, "date"), want.date) << want.number;
    if (want.title != nullptr) {
      EXPECT_EQ(field(*got, "title"), want.title) << want.number;
    }
    EXPECT_EQ(field(*got, "base"), want.base) << want.number;
    EXPECT_EQ(field(*got, "comments"), want.comments) << want.number;
  }
  // Pager prompts at the start of a line are gone from every text; the line
  // that begins with a blank before the prompt text stays.
  bool kept = false;
  for (const JsonValue& r : e.records) {
    const std::string text = field(r, "text");
    // The search needs a line end before the prompt. That covers each line but the first, which is
    // the message's header line.
    EXPECT_EQ(text.find("\n- 【つづく】"), std::string::npos) << field(r, "number");
    EXPECT_EQ(text.find("\n- 【おわり】"), std::string::npos) << field(r, "number");
    // One such line in the whole export is enough to show that prompt text is removed by its place
    // at the start of a line and not wherever it occurs.
    if (text.find("\n    - 【つづく】  ……") != std::string::npos) kept = true;
  }
  EXPECT_TRUE(kept);
}

// Odd logs: the exported records, field by field. Logs are written in UTF-8
// here with \n line ends; they are stored as Shift_JIS with CR LF.
struct OddCase {
  const char* what;
  std::string log;  // UTF-8
  std::vector<std::vector<std::string>> records;  // number, kind, id, name, date, title, base, comments, text
};

TEST(ExportOddHeaders, Table) {
  const std::vector<OddCase> cases = {
      {"no ':' in the header line: the date comes from the next line, from its 2nd byte",
       "=== <0007> 91/05/12 2345, PCS00001 (山田)\n 91/05/13 10:20\n標題: 題\n本文\n\n",
       {{"7", "base", "PCS00001", "山田", "1991-05-13T10:20", "題", "null", "[]",
         "=== <0007> 91/05/12 2345, PCS00001 (山田)\n 91/05/13 10:20\n標題: 題\n本文\n\n"}}},
      {"no ':' and no date on the next line either",
       "=== <0007> 91/05/12 2345, PCS00001 (山田)\n標題: 題\n\n",
       {{"7", "base", "PCS00001", "山田", "null", "", "null", "[]",
         "=== <0007> 91/05/12 2345, PCS00001 (山田)\n標題: 題\n\n"}}},
      {"no '(': the ID runs to the end of the line, no name",
       "=== <0008> 91/05/12 23:45, PCS00001\n標題: 題\n\n",
       {{"8", "base", "PCS00001", "", "1991-05-12T23:45", "題", "null", "[]",
         "=== <0008> 91/05/12 23:45, PCS00001\n標題: 題\n\n"}}},
      {"no ',' and no ')'",
       "=== <0008> 91/05/12 23:45 (山田\n標題: 題\n\n",
       {{"8", "base", "", "山田", "1991-05-12T23:45", "題", "null", "[]",
         "=== <0008> 91/05/12 23:45 (山田\n標題: 題\n\n"}}},
      {"a 65535 number, and links beyond 16 bits, kept as written",
       "=== <65535> 91/05/12 23:45, PCS00001 (山田)\n -> <40000> 91/05/11 10:00, PCS00002 (鈴木)\n"
       " => <65536> 91/05/13 10:00, PCS00003 (佐藤)\n標題: 題\n\n",
       {{"65535", "comment", "PCS00001", "山田", "1991-05-12T23:45", "題", "40000", "[65536]",
         "=== <65535> 91/05/12 23:45, PCS00001 (山田)\n -> <40000> 91/05/11 10:00, PCS00002 (鈴木)\n"
         " => <65536> 91/05/13 10:00, PCS00003 (佐藤)\n標題: 題\n\n"}}},
      {"a log ending inside a header block",
       "=== <0001> 91/05/12 23:45, PCS00001 (山田)\n標題: 一\n本文\n\n"
       "=== <0002> 91/05/13 08:00, PCS00002 (鈴木)\n -> <0001> 91/05/12 23:45, PCS00001 (山田)\n => <0003>",
       {{"1", "base", "PCS00001", "山田", "1991-05-12T23:45", "一", "null", "[]",
         "=== <0001> 91/05/12 23:45, PCS00001 (山田)\n標題: 一\n本文\n\n"},
        // The last line of the log is kept, also without its line feed.
        {"2", "comment", "PCS00002", "鈴木", "1991-05-13T08:00", "", "1", "[3]",
         "=== <0002> 91/05/13 08:00, PCS00002 (鈴木)\n -> <0001> 91/05/12 23:45, PCS00001 (山田)\n => <0003>"}}},
      {"a log ending right after its only header line",
       "=== <0005> 91/05/12 23:45, PCS00001 (山田)\n",
       {{"5", "base", "PCS00001", "山田", "1991-05-12T23:45", "", "null", "[]",
         "=== <0005> 91/05/12 23:45, PCS00001 (山田)\n"}}},
      {"a header line that is no boundary line: its text stops at the next header line",
       "= <0010> 91/05/12 23:45, PCS00001 (山田)\n標題: 十\n本文\n\n=== <0011> 91/05/13 08:00, PCS00002 (鈴木)\n"
       "標題: 十一\n本文\n\n",
       {{"10", "base", "PCS00001", "山田", "1991-05-12T23:45", "十", "null", "[]",
         "= <0010> 91/05/12 23:45, PCS00001 (山田)\n標題: 十\n本文\n\n"},
        {"11", "base", "PCS00002", "鈴木", "1991-05-13T08:00", "十一", "null", "[]",
         "=== <0011> 91/05/13 08:00, PCS00002 (鈴木)\n標題: 十一\n本文\n\n"}}},
      {"a boundary line that opens no message is a line of the last one, as are those after it",
       "=== <0001> 91/05/12 23:45, PCS00001 (山田)\n標題: 一\n本文\n\n=== 会議室の終わり ===\n後ろの文\n",
       {{"1", "base", "PCS00001", "山田", "1991-05-12T23:45", "一", "null", "[]",
         "=== <0001> 91/05/12 23:45, PCS00001 (山田)\n標題: 一\n本文\n\n=== 会議室の終わり ===\n後ろの文\n"}}},
      {"years 80-99 are 1980-1999, 00-79 2000-2079 (a date of 2000 too, though it reads as 0); no real date "
       "gives null",
       "=== <0001> 80/01/01 00:00, A (a)\n標題: x\n\n=== <0002> 99/12/31 23:59, A (a)\n標題: x\n\n"
       "=== <0003> 00/02/29 12:00, A (a)\n標題: x\n\n=== <0004> 79/12/31 23:59, A (a)\n標題: x\n\n"
       "=== <0005> 91/02/29 12:00, A (a)\n標題: x\n\n=== <0006> 91/13/01 12:00, A (a)\n標題: x\n\n"
       "=== <0007> 91/06/01 25:00, A (a)\n標題: x\n\n",
       {{"1", "base", "A", "a", "1980-01-01T00:00", "x", "null", "[]", "=== <0001> 80/01/01 00:00, A (a)\n標題: x\n\n"},
        {"2", "base", "A", "a", "1999-12-31T23:59", "x", "null", "[]", "=== <0002> 99/12/31 23:59, A (a)\n標題: x\n\n"},
        {"3", "base", "A", "a", "2000-02-29T12:00", "x", "null", "[]", "=== <0003> 00/02/29 12:00, A (a)\n標題: x\n\n"},
        {"4", "base", "A", "a", "2079-12-31T23:59", "x", "null", "[]", "=== <0004> 79/12/31 23:59, A (a)\n標題: x\n\n"},
        {"5", "base", "A", "a", "null", "x", "null", "[]", "=== <0005> 91/02/29 12:00, A (a)\n標題: x\n\n"},
        {"6", "base", "A", "a", "null", "x", "null", "[]", "=== <0006> 91/13/01 12:00, A (a)\n標題: x\n\n"},
        // The day stands; the time of day is no real time and is left out.
        {"7", "base", "A", "a", "1991-06-01", "x", "null", "[]", "=== <0007> 91/06/01 25:00, A (a)\n標題: x\n\n"}}},
      {"a comment marker after the title line makes no comment; links after it are not the message's",
       "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n -> <0009> 91/05/12 23:45, B (b)\n => <0010> 91/05/12 23:45, B (b)\n\n",
       {{"1", "base", "A", "a", "1991-05-12T23:45", "x", "null", "[]",
         "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n -> <0009> 91/05/12 23:45, B (b)\n"
         " => <0010> 91/05/12 23:45, B (b)\n\n"}}},
      {"the line before the next header line and a body line holding |end| are kept",
       "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n本文 |end| 本文\n|end|\n最後の行\n"
       "=== <0002> 91/05/12 23:45, B (b)\n標題: y\n",
       {{"1", "base", "A", "a", "1991-05-12T23:45", "x", "null", "[]",
         "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n本文 |end| 本文\n|end|\n最後の行\n"},
        {"2", "base", "B", "b", "1991-05-12T23:45", "y", "null", "[]", "=== <0002> 91/05/12 23:45, B (b)\n標題: y\n"}}},
      {"a pager prompt line is left out whole however long; a prompt's text inside a long line stays",
       "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n- 【つづく】" + std::string(100, 'y') + "\n" + std::string(80, 'a') +
           "- 【つづく】z\n末\n",
       {{"1", "base", "A", "a", "1991-05-12T23:45", "x", "null", "[]",
         "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n" + std::string(80, 'a') + "- 【つづく】z\n末\n"}}},
      {"a header line 81 bytes into a long line ends the text before it exactly",
       "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n" + std::string(81, 'x') + "= <0002> 91/05/13 08:00, B (b)\n標題: y\n",
       {{"1", "base", "A", "a", "1991-05-12T23:45", "x", "null", "[]",
         "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n" + std::string(81, 'x')},
        {"2", "base", "B", "b", "1991-05-13T08:00", "y", "null", "[]", "= <0002> 91/05/13 08:00, B (b)\n標題: y\n"}}},
      {"the seconds of a time of day are kept, on the header line and on the line after it",
       "=== <0007> 91/05/12 01:07:13, PCS00001 (山田)\n標題: 題\n=== <0008> 91/05/12 2345, PCS00001 (山田)\n"
       " 91/05/13 10:20:30\n標題: 題\n",
       {{"7", "base", "PCS00001", "山田", "1991-05-12T01:07:13", "題", "null", "[]",
         "=== <0007> 91/05/12 01:07:13, PCS00001 (山田)\n標題: 題\n"},
        {"8", "base", "PCS00001", "山田", "1991-05-13T10:20:30", "題", "null", "[]",
         "=== <0008> 91/05/12 2345, PCS00001 (山田)\n 91/05/13 10:20:30\n標題: 題\n"}}},
      {"twenty comment links, and the base note's line: all of them, in order",
       [] {
         std::string log = "=== <0001> 91/05/12 23:45, A (a)\n -> <0777> 91/05/11 10:00, B (b)\n";
         for (int n = 1; n <= 20; ++n) log += " => <" + std::to_string(100 + n) + "> 91/05/13 10:00, C (c)\n";
         return log + "標題: x\n";
       }(),
       {{"1", "comment", "A", "a", "1991-05-12T23:45", "x", "777",
         "[101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,120]"}}},
      {"quotes, backslashes and tabs are escaped and come back",
       "=== <0001> 91/05/12 23:45, A (a\"b)\n標題: \"引用\" \\ x\tz\n\n",
       {{"1", "base", "A", "a\"b", "1991-05-12T23:45", "\"引用\" \\ x\tz", "null", "[]",
         "=== <0001> 91/05/12 23:45, A (a\"b)\n標題: \"引用\" \\ x\tz\n\n"}}},
  };
  const std::vector<std::string> keys = {"number", "kind", "id", "name", "date", "title", "base", "comments", "text"};
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Exported e = run_export(dir.write("odd.log", sjis(crlf(c.log))));
    ASSERT_EQ(e.end, ExportEnd::done) << e.reported;
    ASSERT_EQ(e.records.size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      for (size_t k = 0; k < c.records[i].size(); ++k) {
        EXPECT_EQ(field(e.records[i], keys[k].c_str()), c.records[i][k]) << keys[k] << " of record " << i;
      }
    }
  }
}

// Long lines come back whole (the pieces the program reads them in are joined
// again, a double-byte character cut between two pieces included), and no
// limit of 700 lines or 2000 messages applies.
TEST(ExportText, LongLinesManyLinesAndManyMessages) {
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "漢";
  const std::string long_line = "a" + wide;  // 201 bytes: the 80-byte pieces cut characters
  std::string log = "=== <0001> 91/05/12 23:45, A (a)\n標題: " + wide + "\n" + long_line + "\n";
  for (int i = 0; i < 800; ++i) log += "行\n";
  log += "\n";
  for (int n = 2; n <= 2100; ++n) log += "=== <" + std::to_string(n) + "> 91/05/12 23:45, A (a)\n標題: t\n\n";
  TempDir dir;
  Exported e = run_export(dir.write("long.log", sjis(crlf(log))));
  ASSERT_EQ(e.end, ExportEnd::done);
  ASSERT_EQ(e.records.size(), 2100u);
  EXPECT_EQ(field(e.records[0], "title"), wide);
  std::string text = "=== <0001> 91/05/12 23:45, A (a)\n標題: " + wide + "\n" + long_line + "\n";
  for (int i = 0; i < 800; ++i) text += "行\n";
  text += "\n";
  EXPECT_EQ(field(e.records[0], "text"), text);
  EXPECT_EQ(field(e.records[2099], "number"), "2100");
}

TEST(ExportText, EveryByteConvertsOrBecomesTheReplacementCharacter) {
  struct Case {
    const char* what;
    // Some literals are written in two parts, such as "a\x80" "b", because a hex escape takes in
    // all the hex digits that follow it, and b is one.
    std::string bytes;  // Shift_JIS bytes of a title
    std::string title;  // UTF-8 as exported
  } const cases[] = {
      {"ASCII and half-width katakana", "AZ~\xB1\xDF", "AZ~ｱﾟ"},
      {"bytes that stand for nothing", "a\x80" "b\xA0" "c\xFD\xFE\xFF", "a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFD"},
      {"an unmapped pair with an ASCII second byte keeps that byte", "\x85\x40x", "\uFFFD@x"},
      {"an unmapped pair with a second byte above 0x7F is one character", "\x85\x9Fx", "\uFFFDx"},
      {"a lead byte before a byte that cannot follow it", "\x82 x", "\uFFFD x"},
      {"a lead byte at the end of the field", "ab\x82", "ab\uFFFD"},
      {"NEC and IBM extensions", "\x87\x40\xED\x40\xFA\x40", "①纊ⅰ"},
      {"control bytes are escaped, none lost", "a\x01" "b\x1B" "c\x7F", "a\x01" "b\x1B" "c\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The bytes under test go in as they are. Only the prefix passes through sjis(), which expects
    // UTF-8, so the line ends are written out by hand.
    const std::string log = "=== <0001> 91/05/12 23:45, A (a)\r\n" + sjis("標題: ") + c.bytes + "\r\n\r\n";
    Exported e = run_export(dir.write("bytes.log", log));
    ASSERT_EQ(e.records.size(), 1u);
    // The JSON reader has already undone the escapes, so control bytes are compared as the plain
    // bytes they came from.
    EXPECT_EQ(field(e.records[0], "title"), c.title);
  }
}

// Calls the converter directly, so the expected strings are JSON source text before any parsing: a
// line end appears as a backslash and an n.
TEST(ExportText, PiecesCarryALeadByteIntoTheNextPiece) {
  struct Case {
    std::vector<std::string> pieces;
    std::string utf8;
  } const cases[] = {
      {{"\x8A", "\xBF"}, "漢"},
      {{"a\x8A", "\xBF" "b"}, "a漢b"},
      {{"\x8A", "\n"}, "\uFFFD\\n"},
      {{"\x8A"}, "\uFFFD"},
      {{"\x85", "\x40"}, "\uFFFD@"},
  };
  for (const Case& c : cases) {
    // The converter is given no buffer size, so the caller must provide the room. The longest
    // result here takes 5 bytes.
    std::string out(64, '\0');
    // A fresh carry for each case, so that a lead byte left by one case cannot join the first byte
    // of the next.
    SjisCarry carry;
    char* d = &out[0];
    // For the pieces "a\x8A" and "\xBFb", the first call writes a and holds back 0x8A. The second
    // joins it with 0xBF to make 漢 and then writes b.
    for (const std::string& p : c.pieces) d = put_json_sjis(d, p.data(), p.size(), carry);
    // Needed after the last piece: a lead byte still waiting for its partner comes out as U+FFFD
    // here and would otherwise be lost. With nothing waiting it adds nothing, as the first case
    // shows.
    d = finish_json_sjis(d, carry);
    out.resize(static_cast<size_t>(d - &out[0]));
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(ExportText, CtrlZEndsTheLog) {
  TempDir dir;
  const std::string log = sjis(crlf("=== <0001> 91/05/12 23:45, A (a)\n標題: x\n本文\n\n")) + "\x1A" +
                          sjis(crlf("=== <0002> 91/05/12 23:45, A (a)\n標題: y\n\n"));
  Exported e = run_export(dir.write("z.log", log));
  ASSERT_EQ(e.records.size(), 1u);
  EXPECT_EQ(field(e.records[0], "text"), "=== <0001> 91/05/12 23:45, A (a)\n標題: x\n本文\n\n");
}

TEST(ExportNumbers, WideNumbersAndDates) {
  struct Case {
    const char* line;
    int64_t number;
  } const numbers[] = {
      {"=== <0101>", 101},       {"=== <65535>", 65535},
      {"=== < 42>", 42},         {"=== <-5>", -5},
      {"=== <x>", 0},            {"=== ", 0},
      {"", 0},                   {"=== <99999999999999999999999>", 9007199254740991},
      {"=== <9007199254740991>", 9007199254740991},
  };
  for (const Case& c : numbers) EXPECT_EQ(wide_number_at_sixth_byte(c.line), c.number) << c.line;

  struct DateCase {
    const char* date;
    const char* time;
    const char* iso;  // null: no date
  } const dates[] = {
      {"91/06/01", "21:03", "1991-06-01T21:03"}, {"91/06/01", nullptr, "1991-06-01"},
      {"00/01/01", "00:00", "2000-01-01T00:00"}, {"79/12/31", "23:59", "2079-12-31T23:59"},
      {"80/01/01", "00:00", "1980-01-01T00:00"}, {"96/02/29", "12:00", "1996-02-29T12:00"},
      {"97/02/29", "12:00", nullptr},            {"91/00/10", "12:00", nullptr},
      {"91/04/31", "12:00", nullptr},            {"91-06-01", "12:00", nullptr},
      {"9a/06/01", "12:00", nullptr},            {"91/06/01", "24:00", "1991-06-01"},
      {"91/06/01", "12:60", "1991-06-01"},       {"91/06/01", "1203 ", "1991-06-01"},
      {"91/05/12", "01:07:13", "1991-05-12T01:07:13"},
      {"91/05/12", "01:07:59,", "1991-05-12T01:07:59"},
      {"91/05/12", "01:07:60", "1991-05-12T01:07"},
      {"91/05/12", "01:07:1", "1991-05-12T01:07"},
      {"91/05/12", "01:07 13", "1991-05-12T01:07"},
  };
  for (const DateCase& c : dates) {
    char out[20];
    const bool ok = iso_date(c.date, c.time, out);
    EXPECT_EQ(ok, c.iso != nullptr) << c.date;
    if (ok && c.iso != nullptr) {
      EXPECT_STREQ(out, c.iso) << c.date;
    }
  }
}

// A log of equal messages, each kMessageBytes long, to change while it is
// exported: the change comes when the first block of the output is written,
// hundreds of messages in.
constexpr int kChangingMessages = 3000;
std::string changing_log(const TempDir& dir, const char* name, int64_t& message_bytes) {
  std::string log;
  for (int n = 1; n <= kChangingMessages; ++n) {
    char header[64];
    std::snprintf(header, sizeof header, "=== <%04d> 91/05/12 23:45, PCS00001 (", n);
    std::string message = sjis(crlf(std::string(header) + "山田)\n標題: 題名\n" + std::string(200, 'x') + "\n\n"));
    message_bytes = static_cast<int64_t>(message.size());
    log += message;
  }
  return dir.write(name, log);
}

TEST(ExportErrors, AsTheProgramReportsThem) {
  TempDir dir;
  const std::string banner = text::kBanner;
  int64_t m = 0;  // the bytes of one message of the changing logs
  const std::string cut_in_a_message = changing_log(dir, "cut1.log", m);
  const std::string cut_before_a_header = changing_log(dir, "cut2.log", m);
  const std::string cut_to_nothing = changing_log(dir, "cut3.log", m);
  auto cut = [](const std::string& path, int64_t size) {
    return [path, size] { ASSERT_EQ(::truncate(path.c_str(), size), 0); };
  };
  const std::string cut_short = banner + "The log was cut short while it was exported.\n";
  struct Case {
    const char* what;
    std::string path;
    std::string reported;
    std::function<void()> change = nullptr;  // after the first block written
    int64_t size_after = 0;                  // the log's size after the change
  } const cases[] = {
      {"a log cut inside a message while exported", cut_in_a_message, cut_short,
       cut(cut_in_a_message, 1500 * m + 100), 1500 * m + 100},
      {"a log cut right before a header line while exported", cut_before_a_header, cut_short,
       cut(cut_before_a_header, 1500 * m), 1500 * m},
      {"a log cut to nothing while exported", cut_to_nothing, cut_short, cut(cut_to_nothing, 0), 0},
      {"a missing file", dir.file("missing.log"), banner + text::kNoFileMessage},
      {"a directory", dir.path(), banner + text::kNoFileMessage},
      {"an empty file", dir.write("empty.log", ""), banner + text::kNoLogMessage},
      {"a file without a header line", dir.write("none.log", sjis(crlf(" = <0001> 91/05/12\n本文\n"))),
       banner + text::kNoLogMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    capture.at_first_write = c.change;
    Exported e = run_export(c.path, capture);
    EXPECT_EQ(e.end, ExportEnd::failed);
    EXPECT_EQ(e.reported, c.reported);
    if (!c.change) {
      EXPECT_EQ(e.raw, "");
      continue;
    }
    // Whole records (run_export reads each), in order; those written after
    // the change each from a header line still there.
    const size_t before = static_cast<size_t>(std::count(e.raw.begin(), e.raw.begin() + static_cast<std::ptrdiff_t>(e.first_block), '\n'));
    EXPECT_GT(before, 0u);
    EXPECT_LT(e.records.size(), static_cast<size_t>(kChangingMessages));
    size_t in_order = 0;
    while (in_order < e.records.size() && field(e.records[in_order], "number") == std::to_string(in_order + 1) &&
           field(e.records[in_order], "offset") == std::to_string(static_cast<int64_t>(in_order) * m)) {
      ++in_order;
    }
    EXPECT_EQ(in_order, e.records.size()) << "the first record out of place";
    const size_t there = std::max(before, static_cast<size_t>((c.size_after + m - 1) / m));
    EXPECT_LE(e.records.size(), there) << "records of header lines no longer there";
  }
}

TEST(ExportErrors, AFailedWriteIsReportedAClosedOutputIsNot) {
  // The sample's output fits one block; a log of many messages needs several,
  // so that the failure comes after a part was written.
  TempDir dir;
  std::string log;
  // The x characters alone come to 600000 bytes, twice the limit set below, so the export cannot
  // finish before the sink refuses a block.
  for (int n = 1; n <= 3000; ++n) {
    log += "=== <" + std::to_string(n) + "> 91/05/12 23:45, PCS00001 (山田)\n標題: 題名\n" + std::string(200, 'x') + "\n\n";
  }
  const std::string path = dir.write("many.log", sjis(crlf(log)));
  Capture full;
  full.fail_after = 300000;
  Exported failed = run_export(path, full);
  EXPECT_EQ(failed.end, ExportEnd::failed);
  // Shows that the failure came in the middle: at least one block was accepted before the limit
  // was reached.
  EXPECT_GT(failed.raw.size(), 0u);
  EXPECT_EQ(failed.reported, std::string(text::kBanner) + "Cannot write the export: No space left on device\n");

  Capture closed;
  // The first block is refused already, as when the reader has gone before anything was written.
  closed.fail_after = 0;
  closed.failure = SinkResult::closed;
  Exported gone = run_export(path, closed);
  EXPECT_EQ(gone.end, ExportEnd::closed);
  EXPECT_EQ(gone.reported, "");
}

// The real program. Each command runs under bash; its standard error and the
// status of the pipe's stages are returned.
struct ShellRun {
  int status;  // bash's exit status: 128 + the signal for a killed stage
  std::string out;
  std::string err;
};

// The command goes into a script file, so its quotes and pipes need no further quoting on the
// outer command line. A redirection inside the command takes precedence over the outer one. Each
// call overwrites the same files in dir, so the results are read back before returning.
ShellRun run_shell(const TempDir& dir, const std::string& command) {
  const std::string out = dir.file("out.txt");
  const std::string err = dir.file("err.txt");
  // With pipefail a pipeline returns the status of its last stage that failed. Without it the
  // success of head would hide how the export ended.
  const std::string script = dir.write("run.sh", "set -o pipefail\n" + command + "\n");
  const std::string line = "bash " + script + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(line.c_str());
  ShellRun r;
  // system() returns a wait status, which has to be decoded. -1 marks a shell that did not exit by
  // itself.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = testing_support::read_file(out);
  r.err = testing_support::read_file(err);
  return r;
}

// Large enough that the export does not fit into a pipe's buffer: the x characters alone are
// 600000 bytes. The program is therefore still writing when head leaves.
std::string many_messages_log(const TempDir& dir) {
  std::string log;
  for (int n = 1; n <= 2000; ++n) {
    log += "=== <" + std::to_string(n) + "> 91/05/12 23:45, PCS00001 (山田)\n標題: 題名\n" + std::string(300, 'x') + "\n\n";
  }
  return dir.write("many.log", sjis(crlf(log)));
}

TEST(ExportProgram, RedirectedOutputIsTheExport) {
  TempDir dir;
  ShellRun r = run_shell(dir, std::string(VELDIS_BINARY) + " --export " + sample_path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Byte for byte the same as the export run inside this process, so the real program adds nothing
  // to its standard output.
  EXPECT_EQ(r.out, run_export(sample_path()).raw);
}

TEST(ExportProgram, AClosedPipeEndsItQuietlyAsItEndsCat) {
  TempDir dir;
  const std::string log = many_messages_log(dir);
  const std::string veldis = VELDIS_BINARY;
  // As cat: killed by SIGPIPE, nothing said.
  ShellRun cat = run_shell(dir, "cat " + log + " " + log + " | head -c 10 >/dev/null");
  // head leaves after one line, and a later write by the export meets a pipe that has no reader.
  ShellRun r = run_shell(dir, veldis + " --export " + log + " | head -n 1 >/dev/null");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.status, cat.status);
  EXPECT_EQ(r.err, "");
  // With SIGPIPE ignored the write fails with EPIPE instead: still quiet.
  ShellRun ignored = run_shell(dir, "trap '' PIPE; " + veldis + " --export " + log + " | head -n 1 >/dev/null");
  // A signal ignored by the shell stays ignored in the programs it starts. The status must still
  // be that of a death by SIGPIPE, so a calling script sees the same result either way.
  EXPECT_EQ(ignored.status, 128 + SIGPIPE);
  EXPECT_EQ(ignored.err, "");
}

TEST(ExportProgram, AFullDiskIsAnError) {
  TempDir dir;
  // On Linux, each write to /dev/full fails with the "no space" error. The redirection stands
  // inside the command, so it replaces the one made by run_shell.
  ShellRun r = run_shell(dir, std::string(VELDIS_BINARY) + " --export " + sample_path() + " >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "VELDIS Version 1.00 by FENWO\nCannot write the export: No space left on device\n");
}

// The messages are spelled out here instead of taken from the text constants, so a change to those
// constants shows up in this test.
TEST(ExportProgram, ErrorsAndUsage) {
  TempDir dir;
  const std::string veldis = VELDIS_BINARY;
  struct Case {
    std::string args;
    std::string err;
  } const cases[] = {
      {"--export", "VELDIS Version 1.00 by FENWO\nUsage : veldis --export FILE\n"},
      {"--export " + dir.file("missing.log"), "VELDIS Version 1.00 by FENWO\nFile does not exist.\n"},
      {"--export " + dir.path(), "VELDIS Version 1.00 by FENWO\nFile does not exist.\n"},
  };
  for (const Case& c : cases) {
    ShellRun r = run_shell(dir, veldis + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    // Messages go to standard error only, so a file that receives the redirected export does not
    // get them mixed in.
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // The file holds one line that is no header, so no message is found in it. Only the banner at
  // the start of the error output is compared.
  ShellRun empty = run_shell(dir, veldis + " --export " + dir.write("empty.log", "x\r\n"));
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err.rfind("VELDIS Version 1.00 by FENWO\n", 0), 0u) << empty.err;
}

TEST(ExportProgram, VersionComesFromTheBuild) {
  TempDir dir;
  ShellRun r = run_shell(dir, std::string(VELDIS_BINARY) + " --version");
  EXPECT_EQ(r.status, 0);
  // VELDIS_VERSION is a string literal defined by the build. The exact comparison also shows that
  // no banner is printed on standard output.
  EXPECT_EQ(r.out, std::string("veldis ") + VELDIS_VERSION + "\n");
}

}  // namespace
