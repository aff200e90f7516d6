// The program entry and its lifecycle.
#pragma once

struct LogView;

// Runs the program on the console installed with platform::set_console.
int program_entry(int argc, char** argv);
// Takes the console over and settles settings and the log's directory: 0, or
// 1 when the program cannot run (the reason already reported).
int init_program(LogView& view, const char* argument);
void restore_console(LogView& view);
