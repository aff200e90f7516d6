// User preferences from VELDIS.CFG, and the place of the temporary file.
#pragma once

#include <cstdint>

#include "frame/log_view.h"

// Reads VELDIS.CFG beside the program (or, when there is none there, the one
// in the user's configuration directory) into view.settings.
void load_settings(LogView& view);
// Reads one configuration file into settings; a file that cannot be opened
// leaves them as they are.
void load_settings_file(Settings& settings, const char* path);
// Where the configuration is read from, into out; false when no file exists.
bool settings_file_path(char* out, unsigned size);
// The places a configuration file is looked for, in order (beside the
// program, then the user's configuration directory): how many, 0 … 2.
int settings_file_places(char (*places)[kPathBytes]);

// Fills view.temp_path from the environment.
void make_temp_path(LogView& view);
// The same from a given environment (NAME=value strings ended by null).
void make_temp_path_from(LogView& view, char* const* env);
