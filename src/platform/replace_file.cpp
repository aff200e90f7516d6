#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool temp_name_beside(const char* path, char* out, size_t size) {
  int n = std::snprintf(out, size, "%s.%ld.tmp", path, static_cast<long>(::getpid()));
  return n > 0 && static_cast<size_t>(n) < size;
}

bool replace_with(const char* temp, const char* path) {
  int fd = ::open(temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The data must be on the disk before the name points at it, or a crash
  // right after the rename could leave an empty file under the final name.
  bool ok = ::fsync(fd) == 0;
  // Temporary files are created owner-only; the result is an ordinary file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (ok) ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ::close(fd);
  return ok && std::rename(temp, path) == 0;
}

}  // namespace platform
