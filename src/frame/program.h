// The program entry and its lifecycle.
#pragma once

struct LogView;

// Runs the program on the console installed with platform::set_console.
int program_entry(int argc, char** argv);
void init_program(LogView& view, const char* argument);
void restore_console(LogView& view);
// Clears the screen and writes the banner and the message to the error stream.
void print_banner_message(const char* message);
