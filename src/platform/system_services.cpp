#include "platform/system_services.h"

#include <cerrno>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

bool change_dir(const char* path) { return ::chdir(path) == 0; }

bool current_dir(char* out, size_t size) { return ::getcwd(out, size) != nullptr; }

bool program_path(char* out, size_t size) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so a path of exactly size bytes is refused: the 0 written below
  // needs one more.
  if (n <= 0 || static_cast<size_t>(n) >= size) return false;
  std::memcpy(out, buf, static_cast<size_t>(n));
  out[n] = 0;
  return true;
}

char** environment() { return environ; }

const char* env_value(const char* name) { return std::getenv(name); }

void delete_file(const char* path) { ::unlink(path); }

bool is_regular_file(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

long long regular_file_size(const char* path, int* error) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    if (error != nullptr) *error = errno;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error != nullptr) *error = S_ISDIR(st.st_mode) ? EISDIR : 0;
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

const char* system_reason(int error_number) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::strerror(error_number);
  return strerror_l(error_number, c_locale);
}

}  // namespace platform
