// Shared ground of the fuzz targets: a LogView on the in-memory console, a
// working directory in memory, and fuzz input as a file the program can open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/log_view.h"
#include "support/memory_console.h"

struct FuzzWorld {
  FuzzWorld();
  platform::MemoryConsole console{24};
  LogView* view;
};

// The one world of a fuzz process, made on first use.
FuzzWorld& fuzz_world();

// For the time of one input: the world's working directory (in memory where
// the system has one), where the program writes what it writes beside a log.
// The directory libFuzzer started in is current again afterwards.
class InWorkDir {
 public:
  InWorkDir();
  ~InWorkDir();
  InWorkDir(const InWorkDir&) = delete;
  InWorkDir& operator=(const InWorkDir&) = delete;

 private:
  int old_fd_ = -1;
};

// Writes data to a file in memory and returns a path that opens it.
std::string fuzz_file(const uint8_t* data, size_t size);
// Gives the file of fuzz_file new contents, as another program rewriting it
// would: the same file, open streams on it see the new bytes.
void rewrite_fuzz_file(const uint8_t* data, size_t size);

// ---- the targets that drive whole view cycles ---------------------------

// Key bytes: the low five bits choose one of 32 keys, 0x20 holds SHIFT.
// A walk of 40 keys reaches every screen and command from the seeds; longer
// ones only repeat page builds and redraws, which cost most of the time.
constexpr size_t kMaxViewKeys = 40;

// The in-memory console, telling a hook before each key is read.
class ViewConsole : public platform::MemoryConsole {
 public:
  explicit ViewConsole(int text_rows) : MemoryConsole(text_rows) {}
  // Called with the number of keys read so far, before each read.
  void (*before_read)(int reads) = nullptr;
  int reads = 0;
  uint16_t read_key() override {
    if (before_read != nullptr) before_read(reads);
    ++reads;
    return MemoryConsole::read_key();
  }
};

// The console of one of a few heights, made current, view.lines_per_page set, hook
// and count cleared: text rows 7 for the seeds and most inputs (a page of 5
// entries, a reader of 6 lines: page turns, paging and scrolling come with few
// messages, and a page costs little to build and draw), and 24, 4, 12, 41 (a
// page filling the page slots), 5 and 16 as `choice` says.
ViewConsole& console_of_height(LogView& view, size_t choice);
// Starts an input as a fresh run would start: the record's list, page,
// history and filter back to their first state, the settings from the flag
// bits (0x80 page, 0x40 cursor, 0x20 chapter, 0x10 author; save stays off),
// and the log given as the file to open, not yet opened.
void start_view_input(LogView& view, uint8_t flags, const uint8_t* log, size_t log_size);
// Queues the key bytes as keys that arrive only after the scan's polls.
void push_view_keys(platform::MemoryConsole& console, const uint8_t* keys, size_t n);
// Reads what is left of the key script.
void drain_keys(platform::MemoryConsole& console);
// Traps unless the record's counts and history lie in their ranges and the
// console's position in its grid.
void check_view(const LogView& view, const platform::MemoryConsole& console, const char* target);
