// The program entry and its lifecycle.
#pragma once

#include <cstdint>

struct LogView;

// Runs the program on the console installed with platform::set_console.
int program_entry(int argc, char** argv);
// Takes the console over and settles settings and the log's directory: 0, or
// 1 when the program cannot run (the reason already reported).
int init_program(LogView& view, const char* argument);
void restore_console(LogView& view);
// The program's own function-key table: f·5 … f·10 labelled from the list's
// command table, f·1 … f·4 left to the screens.
const uint8_t* program_fkeys();
