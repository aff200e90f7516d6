#pragma once

#include <cstdint>

#include "frame/commands.h"

struct LogView;

// What read_messages does with the entry under the list cursor.
enum ReadMode : int {
  kReadInteractive = 0,  // the reader's screen and commands
  kReadView = 1,         // straight to the viewer
  kReadEditLog = 2,      // the log in the editor, at the message
  kReadEditCopy = 3,     // a copy of the message in the editor
};

// mode is a ReadMode.
// Returns 0 when cur_page/cur_row designate the message read last, 1 when
// there is no list position to give (also when nothing under the list cursor
// could be loaded, in every mode), -99 when the log is to be read again.
int16_t read_messages(LogView& view, int mode);
// The reader's command table, for its labels and help.
CommandSheet reader_commands();
