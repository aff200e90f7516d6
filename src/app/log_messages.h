// What the program says on the error stream about the log it was given,
// after (or in place of) the messages of the screens: why a log could not be
// opened, that no file matches a pattern, that a log is not Shift_JIS.
#pragma once

#include <string>

struct LogView;

// A name as the file system holds it (or an argument as typed) in Shift_JIS
// for the error stream or standard output, as the screens show names: a
// control character, or a character Shift_JIS lacks, becomes '?'.
std::string name_text(const char* name);

// After "File does not exist.": the log's name and the system's reason, as
// other programs give them, when something stands at the name that could
// not be opened (a directory, no permission, a FIFO, no descriptor left).
void report_open_failure(const LogView& view);
// That no file matches the pattern, named as typed.
void report_no_match(const LogView& view);
// When the open log looks UTF-8 or EUC-JP: one line naming the encoding and
// the iconv command that makes it Shift_JIS. Not twice in a row for a log
// opened again (after Esc, or read again after the editor).
void note_log_encoding(LogView& view);
