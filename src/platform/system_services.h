// The system services the program relies on, in the place of MS-DOS's:
// directories, the program's own path, the environment, deleting a file.
#pragma once

#include <cstddef>

namespace platform {

constexpr char kDirSeparator = '/';

// Changes the current directory; false when it failed.
bool change_dir(const char* path);
// The absolute current directory; false when it cannot be told.
bool current_dir(char* out, size_t size);
// The real path of the running executable (not argv[0]); false when unknown.
bool program_path(char* out, size_t size);
// The environment strings NAME=value in their order, ended by a null pointer.
char** environment();
// The value of one variable, or null.
const char* env_value(const char* name);
// Deletes a file; its failure is not reported.
void delete_file(const char* path);
// True when path names an existing regular file (or a link to one).
bool is_regular_file(const char* path);
// The size of the regular file at path (or the one a link there leads to);
// -1 when nothing is there or it is no regular file, with the reason's
// error number in *error when error is not null.
long long regular_file_size(const char* path, int* error = nullptr);
// The system's reason for an error number, in English whatever the user's
// locale (the program's messages are Shift_JIS, not the locale's text).
const char* system_reason(int error_number);

}  // namespace platform
