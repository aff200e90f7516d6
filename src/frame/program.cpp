#include "frame/program.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "platform/system_services.h"
#include "settings/settings.h"

#ifndef VELDIS_VERSION
#define VELDIS_VERSION "1.0.0"
#endif

namespace {

constexpr char kHelp[] =
    "Usage: veldis FILE\n"
    "       veldis 'PATTERN'\n"
    "View a conference log (a Shift_JIS text file): a paged list of its\n"
    "messages, the reader, the author filter and hand-offs to viewer.bat,\n"
    "editor.bat and the shell. A PATTERN with '*' or '?' (quoted, so the shell\n"
    "leaves it alone) offers the matching files to choose from.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// A relative argument with a directory part is taken from where the program
// was started, so `veldis logs/a.log` opens logs/a.log.
bool settle_file_spec(LogView& view, const char* argument) {
  size_t len = std::strlen(argument);
  // Only a relative path with a separator gets the start directory in front. A bare name such as
  // a.log or *.log is copied as it stands, and so is an absolute path.
  if (argument[0] != platform::kDirSeparator && std::strchr(argument, platform::kDirSeparator) != nullptr) {
    char start[kPathBytes];
    if (!platform::current_dir(start, sizeof start)) return false;
    int n = std::snprintf(view.file_spec, sizeof view.file_spec, "%s/%s", start, argument);
    // snprintf returns the length the whole path needs, so a path that was cut is refused rather
    // than used.
    return n > 0 && static_cast<size_t>(n) < sizeof view.file_spec;
  }
  if (len >= sizeof view.file_spec) return false;
  std::memcpy(view.file_spec, argument, len + 1);
  return true;
}

// Makes the log's directory current and notes it in home_dir.
void enter_log_directory(LogView& view) {
  char dir[kPathBytes];
  // The copy fits because dir and file_spec are both kPathBytes long.
  std::strcpy(dir, view.file_spec);
  char* slash = std::strrchr(dir, platform::kDirSeparator);
  if (slash != nullptr) {
    *slash = 0;
    // For /a.log the cut at the only separator leaves an empty string, which stands for the root
    // directory.
    if (dir[0] == 0) std::strcpy(dir, "/");
    platform::change_dir(dir);  // a failure leaves the directory as it was
  }
  // Asked after the change, so home_dir holds the directory really in force, even when the change
  // failed.
  if (!platform::current_dir(view.home_dir, sizeof view.home_dir)) std::strcpy(view.home_dir, ".");
}

}  // namespace

int init_program(LogView& view, const char* argument) {
  // Done before the console is taken over, so a failure here has no console state to undo. The
  // caller releases the buffers after either failure and does not call restore_console.
  if (!allocate_line_buffers(view)) {
    report_error(text::kNoMemoryMessage);
    return 1;
  }
  if (!console_begin()) return 1;
  set_cursor(0);
  lines_per_page = static_cast<int16_t>(console_rows() - 2);
  // The labels found at the start must be saved before the program's own replace them;
  // restore_console puts them back.
  get_fkeys(saved_fkeys);
  set_fkeys(own_fkeys);
  load_settings(view);
  make_temp_path(view);
  if (!settle_file_spec(view, argument)) view.file_spec[0] = 0;  // too long: nothing of that name exists
  // Must follow settle_file_spec, which resolves a relative path against the start directory;
  // after the change that directory would no longer be the current one.
  enter_log_directory(view);
  view.reopen = 0;
  return 0;
}

void restore_console(LogView&) {
  // The labels and the cursor are put back while the console is still held; console_end comes
  // last.
  set_fkeys(saved_fkeys);
  set_cursor(1);
  console_end();
}

int program_entry(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("veldis %s\n", VELDIS_VERSION);
    return 0;
  }
  std::unique_ptr<LogView> owned(new (std::nothrow) LogView());
  if (!owned || !allocate_index_arrays(*owned)) {
    if (owned) release_buffers(*owned);
    report_error(text::kNoMemoryMessage);
    return 1;
  }
  LogView& view = *owned;
  if (argc < 2) {
    print_banner_message(text::kUsageMessage);
    release_buffers(view);
    return 1;
  }
  if (init_program(view, argv[1]) != 0) {
    release_buffers(view);
    return 1;
  }
  int16_t result;
  do {
    result = browse_log(view);
  } while (result < 0);
  restore_console(view);
  text_close(view.log);
  release_buffers(view);
  return result;
}
