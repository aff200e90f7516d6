#include "app/log_messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/byte_text.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/log_encoding.h"
#include "platform/text_stream.h"

std::string name_text(const char* name) {
  char sjis[kPathBytes];
  file_name_to_sjis(name, sjis, sizeof sjis);
  return sjis;
}

namespace {

// The log's absolute name (log_path is absolute, or a name in the log's
// directory, which is current), as the file system holds it.
std::string log_place(const LogView& view) {
  if (view.log_path[0] == '/') return view.log_path;
  const std::string dir = view.home_dir;
  return dir + (dir.empty() || dir.back() != '/' ? "/" : "") + view.log_path;
}

// The log's name for a message: as typed where the log is the argument
// itself, else the name the selector chose, with the log's directory in
// front (where the user is not).
std::string log_name(const LogView& view) {
  if (view.argument != nullptr && std::strcmp(view.log_path, view.file_spec) == 0) return name_text(view.argument);
  return name_text(log_place(view).c_str());
}

// A name for a shell command line: as it is when it holds only characters
// the shell leaves alone, else in single quotes; after "./" when it would
// pass for an option.
std::string shell_word(const std::string& given) {
  const std::string name = given[0] == '-' ? "./" + given : given;
  bool plain = !name.empty();
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b >= 0x80 || std::strchr("+,-./:@_%", c) != nullptr || (c >= '0' && c <= '9') ||
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      plain = false;
    }
  }
  if (plain) return name;
  std::string quoted = "'";
  for (char c : name) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

void report_open_failure(const LogView& view) {
  const char* why = text_open_failure(view.log);
  if (why == nullptr) return;
  report_error(("veldis: " + log_name(view) + ": " + why + "\n").c_str());
}

void report_no_match(const LogView& view) {
  const char* pattern = view.argument != nullptr && is_pattern(view.argument) ? view.argument : view.file_spec;
  report_error(("veldis: no file matches '" + name_text(pattern) + "'\n").c_str());
}

void note_log_encoding(LogView& view) {
  const LogEncoding encoding = log_encoding(view.log);
  if (encoding == LogEncoding::shift_jis) return;
  const std::string place = log_place(view);
  if (place == view.noted_log) return;
  std::snprintf(view.noted_log, sizeof view.noted_log, "%s", place.c_str());
  const std::string name = log_name(view);
  const char* from = encoding == LogEncoding::utf8 ? "UTF-8" : "EUC-JP";
  const std::string word = shell_word(name);
  report_error(("veldis: " + name + " looks like " + from + " text, not Shift_JIS, and shows garbled; convert it with: iconv -f " +
                from + " -t CP932 " + word + " > " + shell_word(name + ".sjis") + "\n")
                   .c_str());
}
