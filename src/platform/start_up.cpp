#include "platform/start_up.h"

#include <malloc.h>

#include <clocale>
#include <ctime>

namespace platform {

void take_locale() {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
}

void prepare_services() {
  // Buffers of 32 KiB and more come as pages of their own, each page
  // becoming memory only once it is written: the line buffers and the scan's
  // parts cost nothing until used, where the heap's slack, cleared for them,
  // would count at once (about 0.2 MiB at the first screen).
  mallopt(M_MMAP_THRESHOLD, 32 * 1024);
  tzset();
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
}

}  // namespace platform
