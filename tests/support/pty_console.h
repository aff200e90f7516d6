// Runs the terminal console in a child process on a pseudo-terminal of 80 x
// 25 (TERM=xterm-256color unless told, a UTF-8 locale) and returns every byte
// it sent.
#pragma once

#include <functional>
#include <string>

#include "platform/grid_console.h"

namespace pty_console {

struct Result {
  std::string output;  // what the terminal received
  int exit_code = -1;  // the child's, -1 when it did not end normally
};

// What the parent sees while the child runs: all output so far, and the
// pty's master, to which it may write keys.
using Watch = std::function<void(const std::string& output, int master)>;

// body runs in the child with the console taken over; watch (if any) is
// called in the parent after each piece of output.
Result run(const std::function<void(platform::Console&)>& body, const Watch& watch = nullptr, int rows = 25,
           int cols = 80, const char* term = "xterm-256color");

// Takes the terminal over (the terminal session's begin) in a child on a pseudo-terminal of 80 x 25
// with this TERM and gives it back: what it said when it refused the
// terminal, "" when it took it, "(no answer)" when the child failed.
// no_spare_fd: the child may open no file beyond those it has.
std::string refusal(const char* term, bool no_spare_fd = false);

// In the child: everything drawn so far sent, then a mark for the model
// terminal (see vt_model.h).
void mark(platform::Console& con);

}  // namespace pty_console
