// The messages of many logs that hold a text: the search of the logs the
// selector lists, with its share on the bottom row, and the screen of its
// results, one row per message in the list's style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/message_fields.h"
#include "frame/commands.h"

struct LogView;

namespace results {

struct ResultRow {
  size_t log = 0;      // its place in ArchiveResults::logs
  int64_t offset = 0;  // of its header line
  int64_t number = 0;
  archive::MessageKind kind = archive::MessageKind::base;
  std::string id;  // Shift_JIS
  std::string name;
  std::string title;
};

struct ArchiveResults {
  std::vector<std::string> logs;  // as they were opened
  std::string text;               // Shift_JIS
  std::vector<ResultRow> rows;    // in the order of the logs, then of their messages
  int logs_with_rows = 0;
  int unreadable = 0;  // logs that could not be read (not there, a folder, no permission, a failed read)
  int cursor = 0;  // the row under the cursor
};

// Searches every log for text (Shift_JIS) with the share done and the log
// being searched on the bottom row; ESC stops it, keeping what was found.
// False when nothing was found (after the not-found notice unless ESC
// stopped it); then results holds no row. Unless ESC stopped it, a notice
// first says how many logs could not be read, when any could not.
bool search_logs(const std::vector<std::string>& logs, const char* text, ArchiveResults& results);

enum class ResultsEnd : uint8_t {
  back,  // ESC or Q: the selector again
  open,  // RETURN: the log of the row under the cursor, in view.log_path
};
// The results screen until ESC or RETURN; the cursor is kept in results.
ResultsEnd run_results(LogView& view, ArchiveResults& results);

// The results screen's command table, for its help.
CommandSheet results_commands();

}  // namespace results
