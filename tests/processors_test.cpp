// A part's thread is started off its creator's processor and may run anywhere
// once it has begun: the affinity masks it has on the way.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "platform/processors.h"

namespace {

cpu_set_t mask_of(std::thread& t) {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(pthread_getaffinity_np(t.native_handle(), sizeof set, &set), 0);
  return set;
}

TEST(Processors, StartedElsewhereThenAnywhere) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor: nothing to keep apart";

  std::atomic<int> step{0};
  std::thread t([&] {
    while (step.load() == 0) std::this_thread::yield();
    platform::run_anywhere();
    step.store(2);
    while (step.load() == 2) std::this_thread::yield();
  });
  platform::start_elsewhere(t);
  // All the processors but one, the one this thread ran on at the call.
  cpu_set_t before = mask_of(t);
  cpu_set_t left_out;
  CPU_XOR(&left_out, &all, &before);
  EXPECT_EQ(CPU_COUNT(&before), CPU_COUNT(&all) - 1) << "not one processor left out";
  EXPECT_EQ(CPU_COUNT(&left_out), 1);
  cpu_set_t within;
  CPU_AND(&within, &before, &all);
  EXPECT_TRUE(CPU_EQUAL(&within, &before)) << "a processor the program may not use";

  step.store(1);
  while (step.load() != 2) std::this_thread::yield();
  cpu_set_t after = mask_of(t);
  EXPECT_TRUE(CPU_EQUAL(&after, &all)) << "the thread cannot run anywhere again";
  step.store(3);
  t.join();
}

}  // namespace
