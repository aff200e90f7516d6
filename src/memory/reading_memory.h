// The reading memory: where each log was left and which of its messages were
// read, kept across runs when VELDIS.CFG asks for it (resume = 1, marks = 1).
// A message is known by its number and its header's date, a log by its full
// path. Whatever goes wrong with the database, the program goes on without
// it for the rest of the run and says so once, on the error stream.
#pragma once

#include <cstdint>
#include <string>

struct LogView;

namespace memory {

// The log just indexed, its list at the start the view cycle gives it: what
// is kept for it is read, and with resume = 1 the cursor put on the message
// read last (or the cursor's last message when none was read), when the log
// still holds it.
void start_log(LogView& view);
// The reader has shown the message on top of the reading history: with
// marks = 1 it counts as read, with resume = 1 it is the log's place. The
// change is written after the screen has been sent.
void note_shown(LogView& view);
// Whether the list marks page slot `slot` as not yet read.
bool is_unread(const LogView& view, int slot);
// Every message of the current list read (c in the list); false when marks
// are off.
bool catch_up(LogView& view);
// The message under the list cursor unread again (u in the list).
bool mark_unread(LogView& view);
// The list is left: with resume = 1 and nothing read since the log was
// opened, the cursor's message becomes the log's place.
void leave_log(LogView& view);
// The program ends: the database closed.
void end_memory();

// Everything kept for the log FILE dropped (veldis --forget FILE).
enum class Forget : uint8_t { forgotten, nothing_kept, failed };
struct ForgetResult {
  Forget result = Forget::failed;
  long marks = 0;     // read marks that went
  std::string path;   // the log's full path, as the memory knows it
  std::string why;    // for failed
};
ForgetResult forget_log(const char* file);

}  // namespace memory
