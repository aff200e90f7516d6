// Opening, scanning, reading and filtering work in the buffers obtained at
// start-up: none of them allocates. Allocations are counted by interposing
// malloc and its kin, which a sanitizer build owns itself, so the test runs in
// the plain build only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/view_cycle.h"
#include "frame/console.h"
#include "list/author_filter.h"
#include "list/page_builder.h"
#include "log/scan_log.h"
#include "reader/navigation.h"
#include "reader/reader.h"
#include "platform/start_up.h"
#include "support/scenario.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELDIS_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test is nested because a preprocessor
// without that operator could not parse it in the same condition.
#define VELDIS_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef VELDIS_COUNT_ALLOCATIONS
#define VELDIS_COUNT_ALLOCATIONS 1
#endif

#if VELDIS_COUNT_ALLOCATIONS
// glibc's own allocators under their internal names. The replacements below must call these, since
// calling malloc from malloc would never end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
// Both are initialised as constants, so they are valid even for allocations made before main or
// any constructor runs.
bool counting = false;
long allocations = 0;
}  // namespace

// Takes the place of malloc in the whole test program. The usual operator new calls malloc, so C++
// allocations are counted as well. free needs no replacement, because the memory still comes from
// glibc.
extern "C" void* malloc(size_t n) {
  if (counting) ++allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
  if (counting) ++allocations;
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
  // Counts the call itself, even if the block could grow in place.
  if (counting) ++allocations;
  return __libc_realloc(p, n);
}

namespace {

using namespace testing_support;

// Allocations made while f runs.
template <typename F>
long allocations_in(F f) {
  // Starting from zero makes each measurement independent. A check that fails inside f builds its
  // message while counting is on, so it can raise the count too.
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations;
}

std::vector<Message> fixture() {
  std::vector<Message> m;
  for (int i = 1; i <= 60; ++i) {
    Message msg;
    msg.number = i;
    // Every third message has the other id: 20 of the 60, so a filter by author has something to
    // keep and something to drop.
    msg.id = i % 3 == 0 ? "PCS00003" : "PCS00001";
    // Fifteen messages point back to message 1, and message 1 points on to 4, which gives the
    // jumps targets in both directions.
    if (i % 4 == 0) msg.header = {" -> <0001> コメント"};
    if (i == 1) msg.header = {" => <0004>"};
    msg.body = {"本文の一行目", "- 【つづく】", "本文の二行目"};
    // With the three lines above, a body has 43 lines, more than a screen of 24 rows can show.
    for (int k = 0; k < 40; ++k) msg.body.push_back("長い本文 " + std::to_string(k));
    m.push_back(msg);
  }
  return m;
}

TEST(Allocations, OpeningScanningReadingAndFilteringAllocateNothing) {
  TempDir dir;
  std::string path = dir.write("A.LOG", log_bytes(fixture()));
  Scenario s(24);
  LogView& view = s.view();
  std::snprintf(view.file_spec, sizeof view.file_spec, "%s", path.c_str());
  platform::prepare_services();  // as the program does at start-up

  EXPECT_EQ(allocations_in([&] { ASSERT_TRUE(open_view(view)); }), 0) << "opening and scanning";
  // The keys the reader gets, queued before counting starts.
  for (uint8_t code : {scan::space, scan::down, scan::up, scan::f1, scan::esc, scan::left, scan::enter})
    s.console().push_key(key(code), code == scan::space);
  EXPECT_EQ(view.last_index, 59);
  EXPECT_EQ(allocations_in([&] { build_page(view); }), 0) << "building a page";
  EXPECT_EQ(allocations_in([&] {
              view.cur_row = 3;
              view.history_depth = 0;
              EXPECT_GT(goto_message(view, GotoTarget::list_cursor, GotoShow::drawn), 0);
              EXPECT_GT(goto_message(view, GotoTarget::base_note, GotoShow::drawn), 0);
              EXPECT_GT(goto_message(view, GotoTarget::history_top, GotoShow::quiet), 0);
            }),
            0)
      << "loading messages and jumping";
  EXPECT_EQ(allocations_in([&] {
              view.history_depth = 0;
              view.cur_row = 3;
              read_messages(view, ReadMode::interactive);
            }),
            0)
      << "reading with the reader's keys";
  EXPECT_EQ(allocations_in([&] {
              view.cur_page = 0;
              view.cur_row = 2;
              int16_t number = view.page_numbers[2];
              filter_by_author(view);
              place_cursor_on_number(view, number);
              build_page(view);
              show_all(view);
              place_cursor_on_number(view, number);
            }),
            0)
      << "filtering and widening";
  EXPECT_EQ(get_filtered(view), 0);
}

}  // namespace
#endif
