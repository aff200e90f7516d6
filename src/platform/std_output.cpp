#include "platform/std_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace platform {

OutputResult write_standard_output(const char* data, size_t n, char* why, size_t why_size) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EPIPE) return OutputResult::closed;
    if (w <= 0) {
      // A write of nothing at all would only repeat; it counts as a failure.
      std::snprintf(why, why_size, "%s", w < 0 ? std::strerror(errno) : "nothing was written");
      return OutputResult::failed;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return OutputResult::ok;
}

void end_by_closed_pipe() {
  // SIGPIPE was ignored (the write reported EPIPE instead of ending the
  // program): take the default action back and raise it.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  std::raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

}  // namespace platform
