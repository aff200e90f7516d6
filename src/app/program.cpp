#include "app/program.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/log_messages.h"
#include "app/view_cycle.h"
#include "archive/search_command.h"
#include "export/export_log.h"
#include "frame/commands.h"
#include "frame/console.h"
#include "frame/help_screen.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "list/list_screen.h"
#include "memory/reading_memory.h"
#include "platform/charset.h"
#include "platform/system_services.h"
#include "reader/reader.h"
#include "results/results_screen.h"
#include "select/selector.h"
#include "settings/settings.h"

#ifndef VELDIS_VERSION
#error "VELDIS_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: veldis [OPTION]... FILE\n"
    "       veldis [OPTION]... 'PATTERN'\n"
    "       veldis --export FILE\n"
    "       veldis --search TEXT [--json] FILE|'PATTERN'...\n"
    "       veldis --forget FILE\n"
    "View a conference log (a Shift_JIS text file): a paged list of its\n"
    "messages, the reader, the author filter and hand-offs to viewer.bat,\n"
    "editor.bat and the shell. A PATTERN with '*' or '?' (quoted, so the shell\n"
    "leaves it alone) offers the matching files to choose from.\n"
    "\n"
    "  --export FILE  write every message of the log as JSON Lines to standard\n"
    "                 output, one object a line, and exit\n"
    "  --search TEXT  write every line of the logs' messages that holds TEXT\n"
    "                 (matched as the list's / matches it) as LOG:NUMBER:LINE,\n"
    "                 and exit: 0 when something matched, 1 when nothing did, 2\n"
    "                 after an error\n"
    "  --json         with --search: one JSON object a line for each matching\n"
    "                 message instead\n"
    "  --forget FILE  drop what the reading memory (resume = 1, marks = 1 in\n"
    "                 VELDIS.CFG) keeps for the log, and exit\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             the end of the options: a FILE beginning with '-' follows\n"
    "\n"
    "Exit status: 0 when the list is left with Q (and after --help, --version\n"
    "and a whole export), 1 when there is no log to view or export, 2 for an\n"
    "option that VELDIS does not know.\n";

constexpr char kExportUsage[] = "Usage : veldis --export FILE\n";

constexpr char kEnvironment[] =
    "Environment:\n"
    "  TEMP, TMP   the first variable whose name begins with TEMP or TMP (TMPDIR\n"
    "              too) names where each hand-off's private directory\n"
    "              veldis.XXXXXX holds the temporary file veldis.$$$\n"
    "  XDG_CONFIG_HOME, HOME   where the user's VELDIS.CFG is looked for\n"
    "  XDG_STATE_HOME   where the reading memory veldis/state.db is kept\n"
    "              (else ~/.local/state)\n"
    "  PATH        where viewer.bat and editor.bat are found (absolute entries)\n"
    "  SHELL       the shell of F10 and D (else /bin/sh)\n"
    "  TERM, LANG, LC_ALL, LC_CTYPE   the terminal and its character set\n";

void put_keys(std::string& out, const char* heading, const CommandSheet& sheet) {
  out += '\n';
  out += heading;
  out += '\n';
  for (size_t k = 0; k < sheet.count; ++k) {
    char row[160];
    help_row(sheet[k], row, sizeof row);
    out += row;
    out += '\n';
  }
}

// Shift_JIS text to standard output in the locale's characters, through the
// same conversion as the error stream: a control byte (but line feed and
// tab) never reaches a terminal, whatever a path or an argument held.
void write_out(const std::string& sjis) {
  const std::string shown = platform::sjis_to_locale(sjis.data(), sjis.size());
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

// The usage, the keys of the list and the reader from their command tables,
// where VELDIS.CFG is read, and the environment used.
void print_help() {
  std::string out = kUsage;
  put_keys(out, "Keys of the list:", list_commands());
  put_keys(out, "Keys of the reader:", reader_commands());
  put_keys(out, "Keys of the log chooser:", selector_commands());
  put_keys(out, "Keys of the search results:", results::results_commands());
  out += "\nVELDIS.CFG is read from the first of these that exists:\n";
  char places[2][kPathBytes];
  const int n = settings_file_places(places);
  for (int k = 0; k < n; ++k) {
    out += "  " + name_text(places[k]) + (platform::is_regular_file(places[k]) ? "   (found)" : "") + "\n";
  }
  out += '\n';
  out += kEnvironment;
  write_out(out);
}

// What the command line asks for. Options may stand anywhere before "--";
// --help, --version and a wrong option are taken at once, in their order, so
// that the first of them decides (as GNU programs read theirs).
struct CommandLine {
  enum class Wish : uint8_t { view, help, version, export_log, search, forget, wrong_option };
  Wish wish = Wish::view;
  const char* operand = nullptr;  // the first argument that is no option: the log or pattern
  const char* export_file = nullptr;
  bool export_without_file = false;
  const char* search_text = nullptr;  // --search TEXT
  bool search_without_text = false;
  bool json = false;
  std::vector<const char*> operands;  // every argument that is no option
  const char* forget_file = nullptr;
  bool forget_without_file = false;
  std::string complaint;  // for a wrong option: what the error stream is told
};

CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  using Wish = CommandLine::Wish;
  auto wrong = [&line](std::string complaint) {
    line.wish = Wish::wrong_option;
    line.complaint = std::move(complaint);
    return line;
  };
  bool options_end = false;
  for (int k = 1; k < argc; ++k) {
    const char* a = argv[k];
    if (options_end || a[0] != '-') {
      if (line.operand == nullptr) line.operand = a;  // further arguments are ignored but by --search
      line.operands.push_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      options_end = true;
    } else if (a[1] == 0) {
      // The log is sought in, read twice and watched for changes, and the
      // keys come from the terminal on standard input: a log is a file.
      return wrong("veldis: a log cannot be read from standard input ('-'); a file named '-' opens as ./-\n");
    } else if (a[1] == '-') {
      if (std::strcmp(a, "--help") == 0) {
        line.wish = Wish::help;
        return line;
      }
      if (std::strcmp(a, "--version") == 0) {
        line.wish = Wish::version;
        return line;
      }
      if (std::strcmp(a, "--search") == 0) {
        line.search_without_text = k + 1 >= argc;
        if (k + 1 < argc) line.search_text = argv[++k];
        continue;
      }
      if (std::strcmp(a, "--json") == 0) {
        line.json = true;
        continue;
      }
      if (std::strcmp(a, "--forget") == 0) {
        line.forget_without_file = k + 1 >= argc;
        if (k + 1 < argc) line.forget_file = argv[++k];
        continue;
      }
      if (std::strcmp(a, "--export") != 0) return wrong("veldis: unrecognized option '" + name_text(a) + "'\n");
      line.export_without_file = k + 1 >= argc;
      if (k + 1 < argc) line.export_file = argv[++k];
    } else {
      // Short options after one '-': each of them ends the reading, so the
      // first decides.
      if (a[1] == 'h' || a[1] == 'V') {
        line.wish = a[1] == 'h' ? Wish::help : Wish::version;
        return line;
      }
      const char one[2] = {a[1], 0};
      return wrong("veldis: invalid option -- '" + name_text(one) + "'\n");
    }
  }
  const bool search = line.search_text != nullptr || line.search_without_text;
  if (search && (line.export_file != nullptr || line.export_without_file)) {
    return wrong("veldis: --search and --export cannot be used together\n");
  }
  if (line.json && !search) return wrong("veldis: --json goes with --search\n");
  if (search && (line.forget_file != nullptr || line.forget_without_file)) {
    return wrong("veldis: --search and --forget cannot be used together\n");
  }
  if (line.search_without_text) return wrong("veldis: option '--search' requires an argument\n");
  if (search && line.operands.empty()) return wrong("veldis: --search needs a log or a pattern to search\n");
  if (search) line.wish = Wish::search;
  if (line.export_file != nullptr || line.export_without_file) line.wish = Wish::export_log;
  if (line.forget_file != nullptr || line.forget_without_file) line.wish = Wish::forget;
  return line;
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

// veldis --forget FILE: 0 when nothing is kept for the log any more, 1 when
// the memory could not be reached.
int forget_command(const char* file) {
  const memory::ForgetResult r = memory::forget_log(file);
  switch (r.result) {
    case memory::Forget::forgotten:
      write_out("veldis: forgot " + name_text(r.path.c_str()) + " (" + std::to_string(r.marks) +
                (r.marks == 1 ? " read message)\n" : " read messages)\n"));
      return 0;
    case memory::Forget::nothing_kept:
      write_out("veldis: nothing is kept for " + name_text(r.path.c_str()) + "\n");
      return 0;
    case memory::Forget::failed:
      break;
  }
  report_error(("veldis: " + name_text(file) + ": cannot forget: " + name_text(r.why.c_str()) + "\n").c_str());
  return 1;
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
  view.argument = argument;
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
  const CommandLine line = read_command_line(argc, argv);
  switch (line.wish) {
    case CommandLine::Wish::help:
      print_help();
      return 0;
    case CommandLine::Wish::version:
      write_out(std::string("veldis ") + VELDIS_VERSION + "\n");
      return 0;
    case CommandLine::Wish::wrong_option:
      report_error(line.complaint.c_str());
      report_error("Try 'veldis --help'.\n");
      return 2;
    case CommandLine::Wish::export_log:
      if (line.export_file == nullptr) {
        report_error(text::kBanner);
        report_error(kExportUsage);
        return 1;
      }
      return export_command(line.export_file);
    case CommandLine::Wish::search:
      return archive::search_command(line.search_text, line.operands, line.json);
    case CommandLine::Wish::forget:
      if (line.forget_file == nullptr) {
        report_error("veldis: --forget needs the log's FILE\n");
        report_error("Try 'veldis --help'.\n");
        return 2;
      }
      return forget_command(line.forget_file);
    case CommandLine::Wish::view:
      break;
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
  if (line.operand == nullptr) {
    print_banner_message(text::kUsageMessage);
    return 1;
  }
  if (init_program(view, line.operand) != 0) return 1;
  CycleEnd end;
  do {
    end = browse_log(view);
  } while (end == CycleEnd::next_cycle);
  memory::end_memory();
  restore_console(view);
  text_close(view.log);
  return exit_code(end);
}
