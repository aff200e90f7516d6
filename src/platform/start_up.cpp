#include "platform/start_up.h"

#include <ctime>

namespace platform {

void prepare_services() {
  tzset();
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
}

}  // namespace platform
