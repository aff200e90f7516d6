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

bool match(const char* p, const char* s) {
  for (;;) {
    if (*p == 0) return *s == 0;
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == 0) return true;
      for (const char* t = s;; t += char_length(t)) {
        if (match(p, t)) return true;
        if (*t == 0) return false;
      }
    }
    if (*p == '?') {
      if (*s == 0 || *s == '.') {
        ++p;  // nothing is taken here
        continue;
      }
      s += char_length(s);
      ++p;
      continue;
    }
    if (*p == '.' && *s == 0) return only_wildcards(p + 1);
    if (lower(*p) != lower(*s)) return false;
    ++p;
    ++s;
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
