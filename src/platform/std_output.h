// Standard output as a plain byte stream, for output that other programs read.
#pragma once

#include <cstddef>

namespace platform {

enum class OutputResult {
  ok,
  closed,  // the reading end went away (a broken pipe)
  failed,  // any other write error (a full disk, say)
};

// Writes all n bytes to standard output, going on after short writes and
// interrupted calls. On failure, why receives the system's reason.
OutputResult write_standard_output(const char* data, size_t n, char* why, size_t why_size);

// Ends the program the way the system ends a program that writes into a
// closed pipe: quietly, by SIGPIPE, as it ends cat.
[[noreturn]] void end_by_closed_pipe();

}  // namespace platform
