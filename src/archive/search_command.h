// `veldis --search TEXT FILE...`: the archive search on standard output, as
// lines LOG:NUMBER:TEXT or (json) JSON Lines, without the console.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_search.h"

namespace archive {

// The exit status, as grep's: 0 when a message matched, 1 when none did, 2
// after an error (a text without a Shift_JIS form, a log that could not be
// read, a pattern that matches nothing, a failed write). A closed standard
// output ends the program quietly, as a closed pipe ends any program. A log
// that shrinks while it is searched gives what was read of it, as grep
// gives it; one replaced by a rename meanwhile is read as it was opened.
// Of `how`, the threads, part_bytes and before_part are taken; the rest is
// the command's own.
int search_command(const char* text, const std::vector<const char*>& files, bool json,
                   const ArchiveSearch& how = {});

// The output of one message: a line LOG:NUMBER:TEXT for each of its lines
// that hold the text, in the locale's characters with control bytes shown
// as '?' (the log's name as it was given, its control bytes as '?'), or one
// JSON object: log, number, kind, id, name, date, title, offset, lines.
void put_hit_lines(const std::string& log, const MessageHit& hit, std::string& out);
void put_hit_json(const std::string& log, const MessageHit& hit, std::string& out);

}  // namespace archive
