// The thread order: a table of small lists with the order and depths they
// give, the title column of a comment, and the order of real logs, whose
// links come from the header blocks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/log_view.h"
#include "list/thread_order.h"
#include "list/thread_view.h"
#include "support/list_scenario.h"

using namespace testing_support;

namespace {

// A message of a list: its number and the number its marker names (0: none).
struct M {
  int16_t number;
  int16_t base = 0;
};
// A place in the order: the message's number and its depth.
using Placed = std::vector<std::pair<int, int>>;

Placed order_of(const std::vector<M>& list) {
  std::vector<ThreadLink> links;
  for (const M& m : list) links.push_back({m.number, m.base, m.base != 0});
  const int n = static_cast<int>(links.size());
  std::vector<int16_t> order(links.size(), -1), depth(links.size(), -1);
  std::vector<int16_t> scratch(thread_scratch_words(n));
  thread_order(links.data(), n, order.data(), depth.data(), scratch.data());
  Placed out;
  for (int k = 0; k < n; ++k) out.emplace_back(order[static_cast<size_t>(k)] < 0 ? -1 : list[static_cast<size_t>(order[static_cast<size_t>(k)])].number, depth[static_cast<size_t>(k)]);
  return out;
}

TEST(ThreadOrder, SmallListsInThreadOrder) {
  struct Case {
    const char* what;
    std::vector<M> list;
    Placed want;
  } cases[] = {
      {"base notes alone stay in log order", {{1}, {2}, {3}}, {{1, 0}, {2, 0}, {3, 0}}},
      {"comments follow their base notes, children in log order",
       {{1}, {2}, {3, 1}, {4, 2}, {5, 1}, {6, 3}},
       {{1, 0}, {3, 1}, {6, 2}, {5, 1}, {2, 0}, {4, 1}}},
      {"a base note missing from the list: a root", {{1}, {2, 9}, {3, 2}}, {{1, 0}, {2, 0}, {3, 1}}},
      {"a base note later in the log: both roots", {{1, 2}, {2}}, {{1, 0}, {2, 0}}},
      {"a comment naming itself and no earlier message: a root", {{5, 5}, {6, 5}}, {{5, 0}, {6, 1}}},
      {"a comment naming its own number answers the earlier message of it",
       {{5}, {5, 5}, {5, 5}},
       {{5, 0}, {5, 1}, {5, 2}}},
      {"a repeated number: the nearest earlier message with it",
       {{1}, {2, 1}, {1}, {3, 1}, {4, 2}},
       {{1, 0}, {2, 1}, {4, 2}, {1, 0}, {3, 1}}},
      {"negative numbers are numbers like any other", {{-25536}, {7, -25536}}, {{-25536, 0}, {7, 1}}},
      {"an empty list", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(order_of(c.list), c.want) << c.what;
}

TEST(ThreadOrder, AChainTwoThousandDeepIsWalkedWithoutRecursion) {
  std::vector<M> chain;
  for (int i = 1; i <= kMaxEntries; ++i) chain.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i - 1)});
  chain[0].base = 0;
  // Then a second root with a comment, after the whole chain.
  chain.push_back({3000});
  chain.push_back({3001, 3000});
  const Placed got = order_of(chain);
  ASSERT_EQ(got.size(), chain.size());
  for (int i = 0; i < kMaxEntries; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], std::make_pair(i + 1, i));
  EXPECT_EQ(got[kMaxEntries], std::make_pair(3000, 0));
  EXPECT_EQ(got[kMaxEntries + 1], std::make_pair(3001, 1));
}

TEST(ThreadOrder, TheTitleColumnIndentsByDepthAndCutsWholeCharacters) {
  const std::string title53 = sjis("あいうえおかきくけこさしすせそたちつてとなにぬねの") + "abc";  // 50 + 3 bytes
  struct Case {
    const char* what;
    std::string title;
    int depth;
    std::string want;
  } cases[] = {
      {"a root as it is", title53, 0, title53},
      {"depth 1: the mark, the title cut to 50 bytes", title53, 1, "+- " + title53.substr(0, 50)},
      {"depth 2: two columns more, cut before a double-byte character", title53, 2,
       "  +- " + title53.substr(0, 48)},
      {"a cut that would split a character leaves it out", "a" + sjis("あいうえおかきくけこさしすせそたちつてとなにぬねの"), 1,
       "+- a" + sjis("あいうえおかきくけこさしすせそたちつてとなにぬね")},
      {"deeper than eight levels: shown at the eighth", "Re", 12, std::string(14, ' ') + "+- Re"},
      {"a half character left at the end of a kept title is dropped", "ab" + std::string("\x82"), 1, "+- ab"},
      {"half-width katakana are one byte each", "\xB1\xB2\xB3", 1, "+- \xB1\xB2\xB3"},
  };
  for (const Case& c : cases) {
    char out[kScreenColumns + 1];
    thread_title(out, c.title.c_str(), c.depth);
    EXPECT_EQ(utf8(out), utf8(c.want)) << c.what;
    EXPECT_LE(std::string(out).size(), 53u) << c.what;
  }
}

// The current list of a log in thread order: numbers and depths.
Placed threaded(const std::string& bytes) {
  ListScenario l(bytes);
  l.scan();
  l.view().thread_order = 1;
  order_current_list(l.view());
  Placed out;
  for (int i = 0; i <= l.view().last_index; ++i) out.emplace_back(l.view().numbers[i], l.view().thread_depths[i]);
  return out;
}

TEST(ThreadOrder, LinksComeFromTheHeaderBlocks) {
  const std::string kHead = " 91/05/12 23:45, PCS00001 (山田太郎)";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    Placed want;
  } cases[] = {
      {"a marker in the block, a header end closing it",
       {"=== <0001>" + kHead, "標題: 一", "=== <0002>" + kHead, " -> <0001> へのコメント", "-----", "本文"},
       {{1, 0}, {2, 1}}},
      {"a marker after the title line is body text",
       {"=== <0001>" + kHead, "標題: 一", "=== <0002>" + kHead, "標題: 二", " -> <0001> 本文"}, {{1, 0}, {2, 0}}},
      {"a deleted message with a marker: a root",
       {"=== <0001>" + kHead, "標題: 一", "=== <0002>" + kHead, " -> <0001>", "※著者が消去しました"},
       {{1, 0}, {2, 0}}},
      {"a marker with no number: a root",
       {"=== <0000>" + kHead, "標題: 零", "=== <0002>" + kHead, " -> <> へのコメント", "標題: 二"},
       {{0, 0}, {2, 0}}},
      {"the first marker of a block names the base note",
       {"=== <0001>" + kHead, "標題: 一", "=== <0002>" + kHead, "標題: 二", "=== <0003>" + kHead,
        " -> <0002>", " -> <0001>", "標題: 三"},
       {{1, 0}, {2, 0}, {3, 1}}},
      {"a block no line closes ends at the next header line, not taking its marker",
       {"=== <0001>" + kHead, "標題: 一", "=== <0002>" + kHead, "本文", "=== <0003>" + kHead, " -> <0001>",
        "標題: 三"},
       {{1, 0}, {3, 1}, {2, 0}}},
      {"a header block cut by the end of the log",
       {"=== <0001>" + kHead, "標題: 一", "=== <0002>" + kHead, " -> <0001>"}, {{1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(threaded(raw_log(c.lines)), c.want) << c.what;
}

TEST(ThreadOrder, BackToLogOrderAndAgainGivesTheSameLists) {
  std::vector<Message> m = numbered_messages(6);
  m[2].header = {" -> <0001>"};
  m[3].header = {" -> <0002>"};
  m[5].header = {" -> <0003>"};
  ListScenario l(m);
  l.scan();
  LogView& v = l.view();
  v.thread_order = 1;
  order_current_list(v);
  const std::vector<int16_t> want_thread = {1, 3, 6, 2, 4, 5};
  EXPECT_EQ(std::vector<int16_t>(v.numbers.get(), v.numbers.get() + 6), want_thread);
  v.thread_order = 0;
  order_current_list(v);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v.numbers[i], i + 1);
    EXPECT_EQ(v.offsets[i], v.all_offsets[i]);
  }
  v.thread_order = 1;
  order_current_list(v);
  order_current_list(v);  // ordering a list already in thread order changes nothing
  EXPECT_EQ(std::vector<int16_t>(v.numbers.get(), v.numbers.get() + 6), want_thread);
}

}  // namespace
