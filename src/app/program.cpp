#include "app/program.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app/view_cycle.h"
#include "export/export_log.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "platform/system_services.h"
#include "reader/reader.h"
#include "settings/settings.h"

#ifndef VELDIS_VERSION
#error "VELDIS_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: veldis FILE\n"
    "       veldis 'PATTERN'\n"
    "View a conference log (a Shift_JIS text file): a paged list of its\n"
    "messages, the reader, the author filter and hand-offs to viewer.bat,\n"
    "editor.bat and the shell. A PATTERN with '*' or '?' (quoted, so the shell\n"
    "leaves it alone) offers the matching files to choose from.\n"
    "\n"
    "  --export FILE  write every message of the log as JSON Lines to standard\n"
    "                 output, one object a line, and exit\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n";

constexpr char kExportUsage[] = "Usage : veldis --export FILE\n";

constexpr char kEnvironment[] =
    "Environment:\n"
    "  TEMP, TMP   the first variable whose name begins with TEMP or TMP (TMPDIR\n"
    "              too) names where each hand-off's private directory\n"
    "              veldis.XXXXXX holds the temporary file veldis.$$$\n"
    "  XDG_CONFIG_HOME, HOME   where the user's VELDIS.CFG is looked for\n"
    "  PATH        where viewer.bat and editor.bat are found (absolute entries)\n"
    "  SHELL       the shell of F10 and D (else /bin/sh)\n"
    "  TERM, LANG, LC_ALL, LC_CTYPE   the terminal and its character set\n";

void print_keys(const char* heading, const CommandSheet& sheet) {
  std::printf("\n%s\n", heading);
  for (size_t k = 0; k < sheet.count; ++k) {
    char row[160];
    help_row(sheet[k], row, sizeof row);
    std::printf("%s\n", row);
  }
}

// The usage, the keys of the list and the reader from their command tables,
// where VELDIS.CFG is read, and the environment used.
void print_help() {
  std::fputs(kUsage, stdout);
  print_keys("Keys of the list:", list_commands());
  print_keys("Keys of the reader:", reader_commands());
  std::printf("\nVELDIS.CFG is read from the first of these that exists:\n");
  char places[2][kPathBytes];
  const int n = settings_file_places(places);
  for (int k = 0; k < n; ++k) {
    std::printf("  %s%s\n", places[k], platform::is_regular_file(places[k]) ? "   (found)" : "");
  }
  std::printf("\n");
  std::fputs(kEnvironment, stdout);
}

// A relative argument with a directory part is taken from where the program
// was started, so `veldis logs/a.log` opens logs/a.log.
bool settle_file_spec(LogView& view, const char* argument) {
  size_t len = std::strlen(argument);
  if (argument[0] != platform::kDirSeparator && std::strchr(argument, platform::kDirSeparator) != nullptr) {
    char start[kPathBytes];
    if (!platform::current_dir(start, sizeof start)) return false;
    int n = std::snprintf(view.file_spec, sizeof view.file_spec, "%s/%s", start, argument);
    return n > 0 && static_cast<size_t>(n) < sizeof view.file_spec;
  }
  if (len >= sizeof view.file_spec) return false;
  std::memcpy(view.file_spec, argument, len + 1);
  return true;
}

// Makes the log's directory current and notes it in home_dir.
void enter_log_directory(LogView& view) {
  char dir[kPathBytes];
  std::strcpy(dir, view.file_spec);
  char* slash = std::strrchr(dir, platform::kDirSeparator);
  if (slash != nullptr) {
    *slash = 0;
    if (dir[0] == 0) std::strcpy(dir, "/");
    platform::change_dir(dir);  // a failure leaves the directory as it was
  }
  if (!platform::current_dir(view.home_dir, sizeof view.home_dir)) std::strcpy(view.home_dir, ".");
}

}  // namespace

const uint8_t* program_fkeys() {
  struct Table {
    uint8_t bytes[kFkeyTableBytes];
    Table() { make_own_fkeys(list_commands(), bytes); }
  };
  static const Table table;
  return table.bytes;
}

int init_program(LogView& view, const char* argument) {
  if (!allocate_line_buffers(view)) {
    report_error(text::kNoMemoryMessage);
    return 1;
  }
  if (!console_begin()) return 1;
  set_cursor(0);
  view.lines_per_page = static_cast<int16_t>(console_rows() - 2);
  get_fkeys(saved_fkeys);
  set_fkeys(program_fkeys());
  load_settings(view);
  make_temp_path(view);
  if (!settle_file_spec(view, argument)) view.file_spec[0] = 0;  // too long: nothing of that name exists
  enter_log_directory(view);
  view.reopen = 0;
  return 0;
}

void restore_console(LogView&) {
  set_fkeys(saved_fkeys);
  set_cursor(1);
  console_end();
}

int program_entry(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    print_help();
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("veldis %s\n", VELDIS_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--export") == 0) {
    if (argc < 3) {
      report_error(text::kBanner);
      report_error(kExportUsage);
      return 1;
    }
    return export_command(argv[2]);
  }
  // Default-initialised: every field takes its own initial value, and the
  // log's read buffer is left as it is, so that its pages cost memory only
  // once something is read into them.
  std::unique_ptr<LogView> owned(new (std::nothrow) LogView);
  if (!owned || !allocate_index_arrays(*owned)) {
    report_error(text::kNoMemoryMessage);
    return 1;
  }
  LogView& view = *owned;
  if (argc < 2) {
    print_banner_message(text::kUsageMessage);
    return 1;
  }
  if (init_program(view, argv[1]) != 0) return 1;
  CycleEnd end;
  do {
    end = browse_log(view);
  } while (end == CycleEnd::next_cycle);
  restore_console(view);
  text_close(view.log);
  return exit_code(end);
}
