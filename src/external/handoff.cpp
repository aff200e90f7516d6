#include "external/handoff.h"

#include <cstdio>
#include <cstring>

#include "frame/commands.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/notice.h"
#include "frame/texts.h"
#include "log/log_format.h"
#include "log/text_loader.h"
#include "platform/system_services.h"
#include "platform/process.h"

namespace {

constexpr char kViewer[] = "viewer.bat";
constexpr char kEditor[] = "editor.bat";

// A slot is written only when the slot after it exists and is not the end
// sentinel, so the line right before the sentinel, and slot 699, never are;
// nor is the sentinel itself (a message of its header line alone, or none).
bool slot_writable(const LogView& view, int k) {
  return k + 1 < kLineSlots && !slot_is_end(view, k) && !slot_is_end(view, k + 1);
}

void write_line(TextWriter& w, const char* text) {
  writer_puts(w, text);
  writer_puts(w, "\n");
}

// Why a hand-off did not happen, on a cleared screen until a key is pressed.
void show_failure(const char* why) { show_notice(0, why); }

// The temporary file handed over: temp_path's name in a directory of the
// program's own inside temp_path's directory, made for each hand-off.
char handed_path[kPathBytes];

// Creates the temporary file; on failure shows why and leaves nothing behind.
bool open_temp(LogView& view, TextWriter& w) {
  char why[platform::kFailureBytes];
  if (platform::create_private_file(w, view.temp_path, handed_path, sizeof handed_path, why, sizeof why)) return true;
  show_failure(why);
  return false;
}

bool close_temp(TextWriter& w) {
  if (writer_close(w)) return true;
  platform::remove_private_file();
  char why[platform::kFailureBytes];
  platform::failure_text(why, sizeof why, handed_path, "cannot be written");
  show_failure(why);
  return false;
}

// On the PC-98 a batch file may leave another drive and directory current;
// here a child cannot change ours, but the step keeps the promise either way.
void back_home(LogView& view) { platform::change_dir(view.home_dir); }

bool stamp_changed(const DosStamp& a, const DosStamp& b) {
  // Hour, minute and seconds / 2 are the whole time word; of the date only the
  // day of the month counts.
  return a.time != b.time || (a.date & 0x1F) != (b.date & 0x1F);
}

AfterEdit reload_if_changed(LogView& view) {
  if (!stamp_changed(view.log_stamp, view.new_log_stamp)) return AfterEdit::go_on;
  return ask_reload(view);
}

// The reload question's command table.
struct ReloadAnswer {
  AfterEdit reload = AfterEdit::go_on;
  bool given = false;
};
void answer_yes(ReloadAnswer& a) {
  a.reload = AfterEdit::read_again;
  a.given = true;
}
void answer_no(ReloadAnswer& a) {
  a.reload = AfterEdit::go_on;
  a.given = true;
}
constexpr Command<ReloadAnswer> kReloadCommands[] = {
    command<ReloadAnswer>({scan::y}, nullptr, answer_yes, "read the changed log again"),
    command<ReloadAnswer>({scan::n}, nullptr, answer_no, "go on with the index as it is"),
};

}  // namespace

CommandSheet reload_commands() { return sheet_of(kReloadCommands); }

void view_message(LogView& view) {
  TextWriter w;
  if (!open_temp(view, w)) return;

  const char* header = view.lines[0];
  const char* open = find_plain(header, "(");
  if (open != nullptr) {
    const char* name = open + 1;
    const char* close = find_dbcs_char(name, ')');
    size_t n = close != nullptr ? static_cast<size_t>(close - name) : std::strlen(name);
    writer_put(w, name, n);
  }
  writer_puts(w, "\n");

  bool in_text = false;
  for (int k = 1; slot_writable(view, k); ++k) {
    char* slot = view.lines[k];
    if (!in_text) {
      if (find_plain(slot, text::kTitleMarkerNoBlank) == nullptr) continue;
      in_text = true;
    }
    if (is_boundary_line(slot)) {
      // The text ends here, for the reader as well.
      std::strcpy(slot, kEndSentinel);
      break;
    }
    write_line(w, slot);
  }
  if (!close_temp(w)) return;

  const char* argv[] = {kViewer, handed_path, nullptr};
  run_with_terminal(argv, false);
  platform::remove_private_file();
  back_home(view);
}

AfterEdit edit_message_copy(LogView& view) {
  TextWriter w;
  if (!open_temp(view, w)) return AfterEdit::go_on;
  for (int k = 0; slot_writable(view, k); ++k) write_line(w, view.lines[k]);
  if (!close_temp(w)) return AfterEdit::go_on;

  const char* argv[] = {kEditor, handed_path, nullptr};
  run_with_terminal(argv, false);
  platform::remove_private_file();
  back_home(view);
  view.new_log_stamp = text_stamp(view.log);
  return reload_if_changed(view);
}

AfterEdit edit_log(LogView& view) {
  // The line of the message's header line: the log is read in pieces as the
  // loader reads it, but only a piece that begins a line is compared and
  // counted, so that a long line before the message does not move the editor
  // off its line. The first equal line wins; a header line not met gives one
  // past the last line.
  int line = 0;
  bool line_start = true;
  char piece[81];
  text_seek(view.log, 0);
  for (;;) {
    text_read(view.log, piece, 80);
    if (line_start) ++line;
    if (text_eof(view.log)) break;
    char* lf = std::strchr(piece, '\n');
    if (lf != nullptr) *lf = 0;
    if (line_start && std::strcmp(piece, view.lines[0]) == 0) break;
    line_start = lf != nullptr;
  }
  text_close(view.log);

  char number[12];
  std::snprintf(number, sizeof number, "%d", line);
  const char* argv[] = {kEditor, view.log_path, number, nullptr};
  run_with_terminal(argv, true);
  back_home(view);

  // A log that the editor moved or deleted: the view cycle ends as after a
  // requested reload, and the next one reports the missing file; nothing
  // reads the closed stream.
  if (!text_open(view.log, view.log_path)) return AfterEdit::read_again;
  view.new_log_stamp = text_stamp(view.log);
  return reload_if_changed(view);
}

AfterEdit ask_reload(LogView&) {
  const NoticeLine lines[] = {
      {34, 8, 4, text::kReloadCaution},
      {15, 10, 15, text::kReloadChanged},
      {15, 11, 15, text::kReloadWarning},
      {18, 13, 15, text::kReloadQuestion},
  };
  draw_notice(lines, 4);
  ReloadAnswer answer;
  // Every other key is read and ignored: the question stays. The program
  // ending (Q on a terminal too small) leaves the log as it is.
  while (!answer.given) {
    const KeyWord key = notice_key(lines, 4);
    if (key == keys::quit) answer_no(answer);
    run_command(kReloadCommands, key, answer);
  }
  return answer.reload;
}

void run_shell(LogView& view) {
  run_with_terminal(nullptr, true);
  back_home(view);
}
