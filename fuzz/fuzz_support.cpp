#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "settings/settings.h"

FuzzWorld::FuzzWorld() : view(new LogView()) {
  platform::set_console(&console);
  if (!allocate_index_arrays(*view) || !allocate_line_buffers(*view)) std::abort();
  lines_per_page = static_cast<int16_t>(console.rows() - 2);
}

FuzzWorld& fuzz_world() {
  static FuzzWorld world;
  return world;
}

std::string fuzz_file(const uint8_t* data, size_t size) {
  static int fd = memfd_create("veldis-fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t off = 0;
  while (off < size) {
    ssize_t n = pwrite(fd, data + off, size - off, static_cast<off_t>(off));
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}
