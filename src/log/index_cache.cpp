#include "log/index_cache.h"

#include "frame/log_view.h"

// No cache yet: the log is always scanned.
int16_t read_index_file(LogView&) { return 1; }
void write_index_file(LogView&) {}
void index_file_name(const char*, char* out, unsigned size) {
  if (size > 0) out[0] = 0;
}
