#include "settings/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "frame/byte_text.h"
#include "frame/log_view.h"
#include "platform/system_services.h"
#include "platform/text_stream.h"

namespace {

constexpr char kConfigName[] = "VELDIS.CFG";
constexpr char kTempName[] = "veldis.$$$";

// Ties a key's text to the member it sets, so a new number setting needs a row in the table and no
// new code.
struct Key {
  const char* text;
  int16_t Settings::*field;
  bool is_switch;  // takes only 0 or 1
};

// In the order the keys are looked for in a line: the first found decides.
const Key kKeys[] = {
    {"cursor =", &Settings::cursor, true},       {"page =", &Settings::page, true},
    {"chapter =", &Settings::chapter, true},     {"author =", &Settings::author, true},
    {"save =", &Settings::save, true},           {"csr_color =", &Settings::csr_color, false},
    {"bas_color =", &Settings::bas_color, false}, {"res_color =", &Settings::res_color, false},
    {"del_color =", &Settings::del_color, false}, {"txt_color =", &Settings::txt_color, false},
    {"fil_color =", &Settings::fil_color, false}, {"sel_color =", &Settings::sel_color, false},
    {"resume =", &Settings::resume, true},        {"marks =", &Settings::marks, true},
};
constexpr char kShapeKey[] = "shape =";

void apply_line(Settings& settings, const char* line) {
  for (const Key& key : kKeys) {
    if (find_plain(line, key.text) == nullptr) continue;
    const char* equals = std::strchr(line, '=');
    int16_t value = parse_number16(equals + 1);
    if (!key.is_switch || value == 0 || value == 1) settings.*key.field = value;
    return;
  }
  if (find_plain(line, kShapeKey) == nullptr) return;
  const char* quote = std::strchr(line, '"');
  if (quote == nullptr) return;
  // The two bytes after the quote, but never the line's end: a line feed in
  // the mark would move the list's output position.
  char shape[3] = {0, 0, 0};
  for (int k = 0; k < 2 && quote[1 + k] != 0 && quote[1 + k] != '\n'; ++k) shape[k] = quote[1 + k];
  std::memcpy(settings.shape, shape, sizeof shape);
}

bool path_in_dir(char* out, unsigned size, const char* dir, const char* rest) {
  int n = std::snprintf(out, size, "%s%s", dir, rest);
  // snprintf returns the length the whole text needs, so a result equal to size already means the
  // last byte was cut.
  return n > 0 && static_cast<unsigned>(n) < size;
}

}  // namespace

void load_settings_file(Settings& settings, const char* path) {
  static TextStream file;
  if (!text_open(file, path)) return;
  char line[119];
  while (text_read(file, line, 118) > 0) apply_line(settings, line);
  text_close(file);
}

// The caller provides room for two paths. n moves on only when a path fits, so the places returned
// have no gaps.
int settings_file_places(char (*places)[kPathBytes]) {
  int n = 0;
  char exe[kPathBytes];
  if (platform::program_path(exe, sizeof exe)) {
    char* slash = std::strrchr(exe, platform::kDirSeparator);
    // Cuts after the separator and keeps it: "/opt/v/veldis" becomes "/opt/v/", ready for the file
    // name.
    if (slash != nullptr) slash[1] = 0;
    if (path_in_dir(places[n], kPathBytes, slash != nullptr ? exe : "", kConfigName)) ++n;
  }
  // An installed program's directory is not the user's to write: the user's
  // configuration directory comes next.
  const char* xdg = platform::env_value("XDG_CONFIG_HOME");
  const char* home = platform::env_value("HOME");
  // A relative XDG_CONFIG_HOME is passed over and HOME is used. An absolute one rules HOME out,
  // even when its path turns out too long.
  if (xdg != nullptr && xdg[0] == '/') {
    if (path_in_dir(places[n], kPathBytes, xdg, "/veldis/VELDIS.CFG")) ++n;
  } else if (home != nullptr && home[0] != 0) {
    if (path_in_dir(places[n], kPathBytes, home, "/.config/veldis/VELDIS.CFG")) ++n;
  }
  return n;
}

bool settings_file_path(char* out, unsigned size) {
  char places[2][kPathBytes];
  const int n = settings_file_places(places);
  for (int k = 0; k < n; ++k) {
    // A file whose path doesn't fit in out is skipped, and the next place is tried.
    if (platform::is_regular_file(places[k]) && std::strlen(places[k]) < size) {
      std::strcpy(out, places[k]);
      return true;
    }
  }
  return false;
}

void load_settings(LogView& view) {
  char path[kPathBytes];
  if (settings_file_path(path, sizeof path)) load_settings_file(view.settings, path);
}

void make_temp_path_from(LogView& view, char* const* env) {
  const char* chosen = nullptr;
  for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
    // Holds the entry's first five characters in lower case, with a zero after them. "TMPDIR=/x"
    // gives "tmpdi" and is chosen; "MYTEMP=/x" gives "mytem" and is not. The first entry that
    // passes wins, so the order of the environment matters.
    char head[6] = {};
    for (int k = 0; k < 5 && (*e)[k] != 0; ++k) head[k] = ((*e)[k] >= 'A' && (*e)[k] <= 'Z') ? static_cast<char>((*e)[k] + 32) : (*e)[k];
    if (std::strstr(head, "temp") != nullptr || std::strstr(head, "tmp") != nullptr) {
      chosen = *e;
      break;
    }
  }
  // Set first, so that leaving early or a path that is too long still leaves a usable name.
  std::strcpy(view.temp_path, kTempName);
  if (chosen == nullptr) return;
  const char* equals = std::strchr(chosen, '=');
  const char* dir = equals != nullptr ? equals + 1 : "";
  size_t len = std::strlen(dir);
  // Keeps a directory that already ends in the separator from getting a second one.
  const char* separator = (len > 0 && dir[len - 1] == platform::kDirSeparator) ? "" : "/";
  char path[kPathBytes];
  int n = std::snprintf(path, sizeof path, "%s%s%s", dir, separator, kTempName);
  // A directory too long for the path field falls back to the bare name.
  if (n > 0 && static_cast<size_t>(n) < sizeof view.temp_path) std::strcpy(view.temp_path, path);
}

void make_temp_path(LogView& view) { make_temp_path_from(view, platform::environment()); }
