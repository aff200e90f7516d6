#include "support/pty_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "platform/terminal_screen.h"
#include "platform/terminal_session.h"

namespace pty_console {

namespace {

// In the child: the pseudo-terminal its controlling terminal, standard input
// and output; the error stream to /dev/null; TERM and the locale set.
void become_terminal_child(int slave, const char* term) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDERR_FILENO);
  if (null > STDERR_FILENO) close(null);
  if (slave > STDERR_FILENO) close(slave);
  setenv("TERM", term, 1);
  unsetenv("LINES");
  unsetenv("COLUMNS");
  setlocale(LC_ALL, "C.UTF-8");
}

}  // namespace

std::string refusal(const char* term, bool no_spare_fd) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int report[2];
  if (pipe(report) != 0) return "(no answer)";
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return "(no answer)";
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(report[0]);
    become_terminal_child(slave, term);
    // Descriptors are handed out lowest first: a limit at the lowest free
    // one leaves none to open.
    int lowest = dup(STDIN_FILENO);
    if (no_spare_fd && lowest >= 0) {
      close(lowest);
      rlimit none{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
      if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(3);
    } else if (lowest >= 0) {
      close(lowest);
    }
    // The session's own begin: no virtual call, whose check by the
    // undefined-behaviour sanitizer would itself need a descriptor.
    platform::TerminalSession session;
    platform::TerminalScreen screen;
    char why[512] = {};
    if (platform::begin_session(session, screen, why, sizeof why)) platform::end_session(session, screen);
    size_t n = std::strlen(why);
    _exit(write(report[1], why, n) == static_cast<ssize_t>(n) ? 0 : 4);
  }
  close(slave);
  close(report[1]);
  std::string said;
  char buf[512];
  for (;;) {
    ssize_t n = read(report[0], buf, sizeof buf);
    if (n > 0) {
      said.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(report[0]);
  // The terminal's side drained, so that the child never waits on it.
  fcntl(master, F_SETFL, O_NONBLOCK);
  while (read(master, buf, sizeof buf) > 0) {
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) status = -1;
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(no answer)";
  return said;
}

Result run(const std::function<void(platform::Console&)>& body, const Watch& watch, int rows, int cols,
           const char* term) {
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
    become_terminal_child(slave, term);
    platform::Console& con = platform::terminal_console();
    platform::set_console(&con);
    char why[256];
    if (!con.begin(why, sizeof why)) _exit(2);
    body(con);
    con.end();
    _exit(0);
  }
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
