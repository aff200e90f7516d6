#include "platform/processors.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

namespace {

// The processors the program may use, as it started.
const cpu_set_t* all_processors() {
  static cpu_set_t set;
  static const bool known = [] {
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0;
  }();
  return known ? &set : nullptr;
}

}  // namespace

int usable_processors() {
  const cpu_set_t* all = all_processors();
  const int n = all != nullptr ? CPU_COUNT(all) : static_cast<int>(std::thread::hardware_concurrency());
  return n > 0 ? n : 1;
}

void start_elsewhere(std::thread& t) {
  const cpu_set_t* all = all_processors();
  const int here = sched_getcpu();
  // With a single allowed processor, removing it would leave an empty mask.
  if (all == nullptr || here < 0 || !CPU_ISSET(here, all) || CPU_COUNT(all) < 2) return;
  cpu_set_t others = *all;
  CPU_CLR(here, &others);
  pthread_setaffinity_np(t.native_handle(), sizeof others, &others);
}

void run_anywhere() {
  const cpu_set_t* all = all_processors();
  if (all != nullptr) sched_setaffinity(0, sizeof *all, all);
}

}  // namespace platform
