/*
 * Forks a child that runs body on the terminal console at the slave end of a pseudo-terminal,
 * while the parent collects what arrives at the master end and hands it to watch. The reading loop
 * ends once the child has closed the terminal, and only then is its exit status collected.
 */
#include "support/pty_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "platform/terminal.h"

namespace pty_console {

Result run(const std::function<void(platform::Console&)>& body, const Watch& watch, int rows, int cols) {
  Result result;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    return result;
  }
  if (pid == 0) {
    close(master);
    // A new session has no controlling terminal yet, which TIOCSCTTY needs in order to attach the
    // slave.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    setlocale(LC_ALL, "C.UTF-8");
    platform::Console& con = platform::terminal_console();
    platform::set_console(&con);
    char why[256];
    if (!con.begin(why, sizeof why)) _exit(2);
    body(con);
    con.end();
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  // If the parent kept the slave open, the read loop below would never see the end.
  close(slave);
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<size_t>(n));
      if (watch) watch(result.output, master);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child closed the terminal
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  // 0 when body returned, 2 when begin failed, -1 when a signal ended the child.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void mark(platform::Console& con) {
  con.show();
  static const char kMark[] = "\033]777;\a";
  ssize_t unused = write(STDOUT_FILENO, kMark, sizeof kMark - 1);
  (void)unused;
}

}  // namespace pty_console
