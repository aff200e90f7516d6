#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/charset.h"

namespace platform {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of the UTF-8 character at s (1 for a byte that starts none). The
// name is zero-terminated, so the check stops at its end.
size_t char_length(const char* s) {
  size_t len = utf8_length(s, 4);
  return len > 0 ? len : 1;
}

bool only_wildcards(const char* p) {
  for (; *p != 0; ++p) {
    if (*p != '*' && *p != '?') return false;
  }
  return true;
}

// One pass with a single point to come back to: every character but '*' has
// one way to match at a given place ('?' takes nothing only at a '.' or the
// end), so only the last '*' seen needs to take one more character when the
// rest fails, and a match found for the part before it never needs undoing.
// At most name x pattern steps.
bool match(const char* p, const char* s) {
  const char* star_p = nullptr;  // the pattern after the last '*'
  const char* star_s = nullptr;  // where the name goes on after what it took
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == 0) return true;
      star_p = p;
      star_s = s;
      continue;
    }
    if (*p == '?') {
      if (*s != 0 && *s != '.') s += char_length(s);  // else it takes nothing
      ++p;
      continue;
    }
    bool failed;
    if (*p == 0) {
      if (*s == 0) return true;
      failed = true;
    } else if (*p == '.' && *s == 0) {
      if (only_wildcards(p + 1)) return true;
      failed = true;
    } else if (lower(*p) == lower(*s)) {
      ++p;
      ++s;
      failed = false;
    } else {
      failed = true;
    }
    if (!failed) continue;
    if (star_p == nullptr || *star_s == 0) return false;
    star_s += char_length(star_s);
    s = star_s;
    p = star_p;
  }
}

}  // namespace

bool wildcard_match(const char* pattern, const char* name) { return match(pattern, name); }

bool DirSearch::find_first(const char* pattern) {
  names_.clear();
  next_ = 0;
  char folder[4096] = ".";
  const char* name_part = pattern;
  if (const char* slash = std::strrchr(pattern, '/'); slash != nullptr) {
    size_t len = static_cast<size_t>(slash - pattern);
    if (len >= sizeof folder) return false;
    std::memcpy(folder, pattern, len);
    folder[len] = 0;
    if (len == 0) std::strcpy(folder, "/");
    name_part = slash + 1;
  }
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' || !match(name_part, name)) continue;
    struct stat st;  // a link counts as what it points to
    if (::fstatat(::dirfd(dir), name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    names_.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names_.begin(), names_.end());
  return !names_.empty();
}

const char* DirSearch::find_next() {
  if (next_ >= names_.size()) return nullptr;
  return names_[next_++].c_str();
}

}  // namespace platform
