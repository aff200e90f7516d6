// The directory search that stands in for DOS find-first / find-next: the
// files of one folder whose names match a wildcard pattern.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Matches a file name against the name part of a pattern by DOS rules, without
// regard to ASCII letter case:
// - '*' matches any run of characters, dots included;
// - '?' matches one character other than '.', or nothing where the name has a
//   '.' or has ended (LOG?.TXT matches LOG.TXT and LOG1.TXT);
// - '.' matches a '.'; at the end of the name it matches nothing when only
//   '*' and '?' follow it in the pattern, so "*.*", "FOO.*" and "FOO." match
//   names without a dot too;
// - any other byte matches itself.
// Characters are UTF-8: '?' takes a multi-byte character whole.
bool wildcard_match(const char* pattern, const char* name);

// The matching names of the folder that the pattern's directory part names
// ("." when it has none; a relative one is taken from the current directory).
// Only regular files and links to them are found; directories, special files
// and hidden dot-files are not. The names come in byte order of their names,
// so the same folder gives the same sequence on every run.
class DirSearch {
 public:
  // Reads the folder; false when it cannot be read or nothing matches.
  bool find_first(const char* pattern);
  // The next name (without directory), or null when there is none left.
  const char* find_next();

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

}  // namespace platform
