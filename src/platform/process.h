// Running the user's programs: the viewer and editor batch files found on
// PATH, the command shell, and the private file handed to them.
#pragma once

#include <cstddef>

#include "platform/text_stream.h"

namespace platform {

// Room for a failure text: two screen rows.
constexpr size_t kFailureBytes = 161;

// Runs argv[0] with the arguments argv[1] … (ended by a null pointer), each
// passed as it is, never through a shell's parsing, and waits for it to end;
// its exit status is not looked at. A name without '/' is looked up in the
// absolute directories of PATH only (empty and relative entries, the current
// directory among them, are skipped), so a log's folder cannot plant a program.
// The program runs in a process group of its own, as a shell runs a job:
// when this program has the terminal (standard input, in the foreground),
// that group is the terminal's foreground group while it runs, so the keys
// Ctrl-C, Ctrl-Backslash and Ctrl-Z typed there reach all of its processes,
// with their default actions; the terminal is taken back when it ends. Its
// group stopping stops this program's own job as well (the user's shell
// sees it stopped); on fg it gets the terminal again and goes on. SIGINT and
// SIGQUIT sent to this program are ignored while the program runs. False
// when the program could not be started, with why set to "name: reason" in
// Shift_JIS.
bool run_program(const char* const* argv, char* why, size_t why_size);

// Runs the user's shell ($SHELL, /bin/sh when unset or empty) interactively,
// as run_program does.
bool run_user_shell(char* why, size_t why_size);

// For the tests: replaces what run_program and run_user_shell start (the
// shell comes with its name as argv[0]); null puts the real runner back.
using ProgramRunner = bool (*)(const char* const* argv, char* why, size_t why_size);
void set_program_runner(ProgramRunner runner);

// Creates the file handed to another program inside a directory of its own:
// path names the directory chosen for temporary files and the file's name
// (DIR/NAME, or NAME alone for the current directory); the file is made new
// and owner-only as DIR/veldis.XXXXXX/NAME, the directory by mkdtemp (mode
// 0700, a name no other run or user has), so nothing another run or user put
// in DIR can be met, replaced or deleted. The file's path goes to out. False
// when either cannot be made, nothing left behind, why set to "path: reason"
// in Shift_JIS.
bool create_private_file(TextWriter& w, const char* path, char* out, size_t out_size, char* why, size_t why_size);
// Removes the file and its directory made by create_private_file.
void remove_private_file();

// Removes the file handed to another program and its directory, should they
// exist at this moment; only async-signal-safe calls, for the ways out of the
// program.
void remove_temporary_files();

// A signal that ends the program while another program runs: it is passed on
// to that program's whole process group (continued, should it be stopped),
// which is waited for a short while until none of it is left, and then
// ended; the terminal is taken back. Only async-signal-safe calls.
void end_running_child(int sig);

// The system's reason for an error number, in English whatever the user's
// locale: the texts shown and reported are Shift_JIS, not the locale's
// characters.
const char* reason_of(int error_number);

// "name: reason" in Shift_JIS into why, the name converted from the file
// system's characters and shortened so that the reason always fits.
void failure_text(char* why, size_t why_size, const char* name, const char* reason);

}  // namespace platform
