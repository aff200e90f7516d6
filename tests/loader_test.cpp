// Loading one message into the 700 line buffers: slots, dropped pager prompts,
// the boundary count, the "|end|" sentinel and the end of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/log_view.h"
#include "log/text_loader.h"
#include "platform/text_stream.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

// A log file on a scenario, loaded message by message.
class Loader {
 public:
  explicit Loader(const std::string& bytes) { EXPECT_TRUE(s_.open(dir_.write("t.log", bytes))); }

  // Loads the message whose header line starts at byte offset `at`.
  int load(int64_t at = 0) {
    text_seek(s_.view().log, at);
    return load_message_text(s_.view());
  }
  std::string slot(int k) { return s_.view().lines[k]; }
  std::string text(int k) { return utf8(slot(k)); }
  LogView& view() { return s_.view(); }

 private:
  Scenario s_;
  TempDir dir_;
};

std::string header(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "=== <%04d> 91/05/12 23:45, PCS00001 (山田太郎)", n);
  return buf;
}

int count_sentinels(LogView& view) {
  int n = 0;
  for (int k = 0; k < kLineSlots; ++k) n += slot_is_end(view, k) ? 1 : 0;
  return n;
}

}  // namespace

TEST(Loader, TwelveLinesThenTheNextHeader) {
  std::string text = header(1) + "\n標題: 題名\n";
  for (int i = 1; i <= 10; ++i) text += "本文 " + std::to_string(i) + "\n";
  text += header(2) + "\n標題: 次\n";
  Loader l(crlf(sjis(text)));
  EXPECT_EQ(l.load(), 12);
  EXPECT_EQ(l.text(0), header(1));  // no line feed, no carriage return kept
  EXPECT_EQ(l.text(1), "標題: 題名");
  EXPECT_EQ(l.text(11), "本文 10");
  EXPECT_EQ(l.slot(12), "|end|");
  EXPECT_EQ(count_sentinels(l.view()), 1);
}

TEST(Loader, EndOfFileWithAndWithoutTheLastLineFeed) {
  struct Case {
    const char* name;
    std::string tail;
    int count;
  } cases[] = {
      {"last line with its line feed", "最後の行\n", 3},
      {"last line without a line feed: its slot takes the sentinel", "最後の行", 2},
      {"an empty last line", "最後の行\n\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loader l(crlf(sjis(header(7) + "\n標題: 末尾\n" + c.tail)));
    ASSERT_EQ(l.load(), c.count);
    EXPECT_EQ(l.slot(c.count), "|end|");
    if (c.count >= 3) {
      EXPECT_EQ(l.text(2), "最後の行");
    }
  }
}

TEST(Loader, ACtrlZEndsTheFile) {
  Loader l(crlf(sjis(header(1) + "\n標題: 題名\n本文\n")) + "\x1A" + crlf(sjis("後ろ\n" + header(2) + "\n")));
  EXPECT_EQ(l.load(), 3);
  EXPECT_EQ(l.slot(3), "|end|");
}

TEST(Loader, PagerPromptsAreDroppedUnlessTheyBeginWithABlank) {
  std::string text = header(1) + "\n標題: 題名\n一頁目\n" +
                     "- 【つづく】 (RET/S/D)\n"  // dropped
                     "二頁目\n"
                     " - 【つづく】 は残る\n"    // kept: begins with a blank
                     "-【つづく】\n"             // kept: no "- 【" in it
                     "-- 【おわり】 (RET)\n"     // dropped: '-' first, the prompt text from byte 2
                     "- 【おわり】\n"            // dropped
                     "三頁目\n" +
                     header(2) + "\n";
  Loader l(crlf(sjis(text)));
  ASSERT_EQ(l.load(), 7);
  EXPECT_EQ(l.text(2), "一頁目");
  EXPECT_EQ(l.text(3), "二頁目");
  EXPECT_EQ(l.text(4), " - 【つづく】 は残る");
  EXPECT_EQ(l.text(5), "-【つづく】");
  EXPECT_EQ(l.text(6), "三頁目");
  EXPECT_EQ(l.slot(7), "|end|");
}

TEST(Loader, PagerPromptsCostNoSlot) {
  // 700 text lines with a prompt after every tenth: all 700 slots hold text.
  std::string text = header(1) + "\n";
  for (int i = 1; i <= 699; ++i) {
    text += "行 " + std::to_string(i) + "\n";
    if (i % 10 == 0) text += "- 【つづく】\n";
  }
  text += "余り\n";
  Loader l(crlf(sjis(text)));
  ASSERT_EQ(l.load(), 700);
  EXPECT_EQ(l.text(699), "行 699");
  EXPECT_EQ(count_sentinels(l.view()), 0);
}

TEST(Loader, LongLinesComeBackInPiecesOf80Bytes) {
  const std::string hundred(100, 'x');
  const std::string eighty(80, 'y');
  const std::string seventy_nine(79, 'z');
  Loader l(crlf(header(1) + "\n" + hundred + "\n" + eighty + "\n" + seventy_nine + "\nend\n"));
  ASSERT_EQ(l.load(), 7);
  EXPECT_EQ(l.slot(1), std::string(80, 'x'));
  EXPECT_EQ(l.slot(2), std::string(20, 'x'));
  EXPECT_EQ(l.slot(3), eighty);
  EXPECT_EQ(l.slot(4), "");  // the line feed left over by an exactly-80-byte line
  EXPECT_EQ(l.slot(5), seventy_nine);
  EXPECT_EQ(l.slot(6), "end");
  EXPECT_EQ(l.slot(7), "|end|");
}

TEST(Loader, AnEightyByteLastLineWithoutLineFeedIsKept) {
  // The read of exactly 80 bytes stops at the full buffer, before the end of
  // the file; the next read meets the end and takes the sentinel.
  Loader l(crlf(header(1) + "\n") + std::string(80, 'q'));
  ASSERT_EQ(l.load(), 2);
  EXPECT_EQ(l.slot(1), std::string(80, 'q'));
  EXPECT_EQ(l.slot(2), "|end|");
}

TEST(Loader, SevenHundredFiftyLinesFillEverySlotWithoutSentinel) {
  std::string text = header(1) + "\n";
  for (int i = 1; i < 750; ++i) text += "行 " + std::to_string(i) + "\n";
  text += header(2) + "\n";
  Loader l(crlf(sjis(text)));
  for (int k = 0; k < kLineSlots; ++k) std::strcpy(l.view().lines[k], "|end|");  // an earlier load's leftovers
  ASSERT_EQ(l.load(), 700);
  EXPECT_EQ(l.text(0), header(1));
  EXPECT_EQ(l.text(699), "行 699");
  EXPECT_EQ(count_sentinels(l.view()), 0);
}

TEST(Loader, ABodyLineHoldingTheSentinelTextEndsTheMessageForConsumers) {
  Loader l(crlf(sjis(header(1) + "\n標題: 題名\nここで|end|と書く\n続き\n" + header(2) + "\n")));
  ASSERT_EQ(l.load(), 4);
  EXPECT_EQ(l.text(2), "ここで|end|と書く");
  EXPECT_TRUE(slot_is_end(l.view(), 2));
  EXPECT_FALSE(slot_is_end(l.view(), 1));
  EXPECT_FALSE(slot_is_end(l.view(), -1));
  EXPECT_FALSE(slot_is_end(l.view(), kLineSlots));
}

TEST(Loader, TheBoundaryCountStartsWithTheFirstPiece) {
  // A header line that is not a boundary line ("== <" without "=== "): the
  // message runs on past the next boundary line up to the one after it.
  std::string text = "== <0001> 91/05/12, PCS00001 (A)\n本文\n" + header(2) + "\n二通目\n" + header(3) + "\n";
  Loader l(crlf(sjis(text)));
  ASSERT_EQ(l.load(), 4);
  EXPECT_EQ(l.text(2), header(2));
  EXPECT_EQ(l.text(3), "二通目");
  EXPECT_EQ(l.slot(4), "|end|");
}

TEST(Loader, AShortMessageAfterALongOneLeavesOnlyTheTailBehind) {
  std::string first = header(1) + "\n標題: 長い\n";
  for (int i = 1; i <= 20; ++i) first += "長 " + std::to_string(i) + "\n";
  const std::string second = header(2) + "\n標題: 短い\n短 1\n";
  const std::string bytes = crlf(sjis(first + second + header(3) + "\n"));
  const int64_t at = static_cast<int64_t>(crlf(sjis(first)).size());

  Loader fresh(bytes);
  ASSERT_EQ(fresh.load(at), 3);
  Loader after(bytes);
  ASSERT_EQ(after.load(0), 22);
  ASSERT_EQ(after.load(at), 3);
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(after.slot(k), fresh.slot(k)) << "slot " << k;
  EXPECT_EQ(after.text(4), "長 3");  // older text stays beyond the sentinel
}

// A log cut short under an entry: the load finds nothing, and the slots of
// the message loaded before stay out of reach of every reader (they look one
// slot ahead of the line they use).
TEST(Loader, ALoadOfNothingLeavesNoEarlierLineBeforeTheSentinel) {
  std::string text = header(1) + "\n標題: 長い\n";
  for (int i = 1; i <= 20; ++i) text += "長 " + std::to_string(i) + "\n";
  const std::string bytes = crlf(sjis(text));
  Loader l(bytes);
  ASSERT_EQ(l.load(0), 22);
  EXPECT_EQ(l.load(static_cast<int64_t>(bytes.size()) + 100), 0);
  EXPECT_EQ(l.slot(0), kEndSentinel);
  EXPECT_EQ(l.slot(1), kEndSentinel);
  EXPECT_EQ(l.text(2), "長 1") << "only the two slots are written";
}

TEST(Loader, TheLogIsLeftAfterTheLastPieceReadAndCloseLogEndsIt) {
  const std::string bytes = crlf(sjis(header(1) + "\n標題: 題名\n" + header(2) + "\n標題: 次\n"));
  Loader l(bytes);
  ASSERT_EQ(l.load(), 2);
  // The second header line was read (it became the sentinel): the stream stands after it.
  EXPECT_EQ(text_tell(l.view().log), static_cast<int64_t>(crlf(sjis(header(1) + "\n標題: 題名\n" + header(2) + "\n")).size()));
  EXPECT_EQ(close_log(l.view()), 0);
  EXPECT_FALSE(text_is_open(l.view().log));
}
