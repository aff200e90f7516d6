// The search of a whole archive of logs: every message of every log, with
// the list search's matcher and its rule of which lines count, the logs and
// the parts of large logs searched side by side, the results given in the
// order of the logs and, within a log, of its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/message_fields.h"
#include "search/matcher.h"

namespace archive {

// The logs that the arguments name, in their order: a plain name as it is
// (whatever is there; the search says what is wrong with it), a pattern
// (with '*' or '?') as the log chooser reads it: the regular files of its
// folder whose names match, in the byte order of their names, each with the
// pattern's directory part. A pattern that matches nothing goes to
// `unmatched` instead.
std::vector<std::string> logs_named(const std::vector<const char*>& arguments, std::vector<std::string>& unmatched);

// A message that holds the text.
struct MessageHit {
  int64_t offset = 0;  // of its header line
  MessageFields fields;
  std::vector<std::string> lines;  // the lines holding the text, Shift_JIS, header line first when it holds it
};

// What the search found in a part of a log (a whole log when it is small).
struct PartResult {
  size_t log = 0;          // the log's place among the logs searched
  bool last_part = false;  // the log's last part: every part of it came before
  const char* failure = nullptr;  // why the log could not be read (the system's reason), else null
  int64_t messages = 0;    // the messages whose header line is in the part
  std::vector<MessageHit> hits;
  std::string output;  // what the format made of the hits, when there is a format
};

// Run by a searching thread just before it opens a part of a log (of log
// `log`, from byte `from`): a look at the logs as their parts are searched.
struct PartHook {
  void (*starting)(void* context, size_t log, int64_t from) = nullptr;
  void* context = nullptr;
};

// Every log is read as the file that stood at its name when the first of its
// parts was opened, as a reader that holds the file open reads it: another
// file put in its place (by a rename) meanwhile is not read, and a log that
// shrinks ends where its bytes end, what was read before standing.
struct ArchiveSearch {
  const std::vector<std::string>* logs = nullptr;
  const search::Needle* needle = nullptr;
  // Run by the searching threads for each hit of a part, in order: what the
  // output holds of it (then the hits are not kept). Null: the hits are kept.
  void (*format)(void* context, const std::string& log, const MessageHit& hit, std::string& out) = nullptr;
  void* format_context = nullptr;
  // On the calling thread, for each part in order: false stops the search.
  bool (*deliver)(void* context, PartResult& part) = nullptr;
  // On the calling thread now and then while the next part (of log
  // `waiting_for`) is not done yet, and before each part is delivered:
  // false stops the search. Null: the calling thread simply waits.
  bool (*poll)(void* context, size_t waiting_for) = nullptr;
  void* context = nullptr;
  PartHook before_part;
  int threads = 0;              // 0: as many as the processors the program may use
  int64_t part_bytes = 16 << 20;  // a log larger than twice this is searched in parts of this size
};

// Runs the search; false when deliver or poll stopped it.
bool search_archive(const ArchiveSearch& job);

}  // namespace archive
