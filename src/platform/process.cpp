#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/charset.h"
#include "platform/system_services.h"

namespace platform {

namespace {

constexpr int kMaxArgs = 16;
constexpr size_t kPathMax = 4096;

bool is_executable_file(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

// The first absolute PATH directory holding an executable regular file of
// exactly this name.
bool find_on_path(const char* name, char* out, size_t size) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const size_t name_len = std::strlen(name);
  const char* p = path;
  for (;;) {
    const char* end = std::strchr(p, ':');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len > 0 && p[0] == '/' && len + 1 + name_len < size) {
      std::memcpy(out, p, len);
      size_t n = len;
      if (out[n - 1] != '/') out[n++] = '/';
      std::memcpy(out + n, name, name_len + 1);
      if (is_executable_file(out)) return true;
    }
    if (end == nullptr) return false;
    p = end + 1;
  }
}

struct IgnoredSignals {
  struct sigaction old_int;
  struct sigaction old_quit;
  IgnoredSignals() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
  }
  ~IgnoredSignals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
  }
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;
};

// The program being run: its pid, which is also its process group's, for a
// signal that ends this program meanwhile; and whether the terminal is lent
// to that group, to be taken back.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t terminal_lent = 0;

// Standard input is this program's controlling terminal, and this program's
// group its foreground group: what a shell's job that may lend it has.
bool holds_terminal() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// Makes group the terminal's foreground group. This program may stand in
// the background at that moment (the terminal lent away): SIGTTOU, which
// would stop it there, is held off meanwhile. Async-signal-safe.
void give_terminal(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The signals held off from before fork until the child's group is made and
// noted: one that ends this program then reaches the child too, and the
// child never runs this program's handlers. SIGTTOU is held for the child's
// taking of the terminal, from the background.
struct HeldSignals {
  sigset_t old;
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGTERM, SIGHUP, SIGTTOU}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &old);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &old, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Between fork and exec: only async-signal-safe calls. The child makes a
// process group of its own, as a shell makes one for each job, and takes the
// terminal as its foreground group when lend is set, before it runs anything.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* sh_argv, int report_fd, bool lend) {
  ::setpgid(0, 0);
  if (lend) ::tcsetpgrp(STDIN_FILENO, ::getpid());  // SIGTTOU is held
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  static const int kDefaultSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
  for (int sig : kDefaultSignals) sigaction(sig, &dfl, nullptr);
  // This program's own handlers would run in the child until the exec; a
  // signal the user's shell made ignored (nohup) stays ignored.
  for (int sig : {SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(path, argv);
  // A script without a "#!" line is run by the standard shell, as a shell
  // would run it.
  if (errno == ENOEXEC) ::execv("/bin/sh", sh_argv);
  int err = errno;
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// The program's group stopped while it has the terminal (Ctrl-Z typed, or a
// stop signal sent): as a job stops in a shell, this program's own job stops
// with it, the terminal taken back first, so that the user's shell sees its
// job stopped. Where no shell could continue it (an orphaned group, such as
// a session's first shell without job control) the kernel drops the stop,
// and the program goes on as it would have after fg. Once continued in the
// foreground, the program gets the terminal again, in the modes it had when
// it stopped, and its group is continued; continued in the background (bg),
// it is continued without the terminal, and stops again at its first read.
void stop_along(pid_t child) {
  termios modes;
  const bool lent = terminal_lent != 0;
  const bool have_modes = lent && ::tcgetattr(STDIN_FILENO, &modes) == 0;
  if (lent) give_terminal(::getpgrp());
  terminal_lent = 0;
  struct sigaction dfl, old;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &old);
  // The whole group, as the terminal would stop it: a script that started
  // this program stops too.
  ::kill(0, SIGTSTP);
  sigaction(SIGTSTP, &old, nullptr);
  if (holds_terminal()) {
    if (have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
    give_terminal(child);
    terminal_lent = 1;
  }
  ::kill(-child, SIGCONT);
}

bool spawn_and_wait(const char* path, const char* const* argv, char* why, size_t why_size) {
  char* args[kMaxArgs + 1];
  char* sh_args[kMaxArgs + 2];
  int argc = 0;
  while (argv[argc] != nullptr && argc < kMaxArgs) {
    args[argc] = const_cast<char*>(argv[argc]);
    ++argc;
  }
  args[argc] = nullptr;
  sh_args[0] = const_cast<char*>("sh");
  sh_args[1] = const_cast<char*>(path);
  for (int i = 1; i <= argc; ++i) sh_args[i + 1] = args[i];

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    failure_text(why, why_size, argv[0], reason_of(errno));
    return false;
  }
  IgnoredSignals ignoring;
  const bool lend = holds_terminal();
  pid_t pid;
  {
    HeldSignals held;
    pid = ::fork();
    if (pid < 0) {
      int err = errno;
      ::close(report[0]);
      ::close(report[1]);
      failure_text(why, why_size, argv[0], reason_of(err));
      return false;
    }
    if (pid == 0) {
      ::close(report[0]);
      exec_child(path, args, sh_args, report[1], lend);
    }
    // Made here as well, so that the group is there for a signal whatever
    // the child got to; the child itself lends the terminal.
    ::setpgid(pid, pid);
    running_child = pid;
    terminal_lent = lend ? 1 : 0;
  }
  ::close(report[1]);
  // The pipe closes on a successful exec; an errno arrives when it failed.
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // Stops are seen only when the terminal was lent: a program stopped
  // otherwise is waited for until someone continues it.
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, lend ? WUNTRACED : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == pid && WIFSTOPPED(status)) {
      stop_along(pid);
      continue;
    }
    break;
  }
  running_child = 0;
  if (terminal_lent) give_terminal(::getpgrp());
  terminal_lent = 0;
  if (got == static_cast<ssize_t>(sizeof err)) {
    failure_text(why, why_size, argv[0], reason_of(err));
    return false;
  }
  return true;
}

bool real_runner(const char* const* argv, char* why, size_t why_size) {
  const char* name = argv[0];
  char found[kPathMax];
  const char* path = name;
  if (std::strchr(name, '/') == nullptr) {
    if (!find_on_path(name, found, sizeof found)) {
      failure_text(why, why_size, name, "not found on PATH");
      return false;
    }
    path = found;
  }
  return spawn_and_wait(path, argv, why, why_size);
}

ProgramRunner runner = real_runner;

// The file handed to another program and its private directory while they
// exist, for the ways out of the program that do not pass their normal
// removal (signals, a lost terminal).
char noted_dir[kPathMax];
char noted_file[kPathMax];
volatile sig_atomic_t private_noted = 0;

constexpr char kPrivateDirName[] = "veldis.XXXXXX";

}  // namespace

void remove_temporary_files() {
  if (!private_noted) return;
  private_noted = 0;
  ::unlink(noted_file);
  ::rmdir(noted_dir);
}

const char* reason_of(int error_number) { return platform::system_reason(error_number); }

void end_running_child(int sig) {
  const int saved_errno = errno;
  const pid_t pid = running_child;
  if (pid > 0) {
    // The whole group, as a shell ends a job: a stopped one is continued
    // to hear it.
    ::kill(-pid, sig);
    ::kill(-pid, SIGCONT);
    // A short while to end as they see fit (an editor may save), then they
    // end. The group is gone once its first process is collected and no
    // other one is left.
    bool collected = false;
    bool gone = false;
    for (int waited_ms = 0; waited_ms < 1500 && !gone; waited_ms += 10) {
      if (!collected) {
        pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        collected = r == pid || (r < 0 && errno == ECHILD);
      }
      gone = collected && ::kill(-pid, 0) != 0 && errno == ESRCH;
      if (gone) break;
      struct timespec step = {0, 10 * 1000 * 1000};
      ::nanosleep(&step, nullptr);
    }
    if (!gone) {
      ::kill(-pid, SIGKILL);
      if (!collected) ::waitpid(pid, nullptr, 0);
    }
    running_child = 0;
  }
  if (terminal_lent) give_terminal(::getpgrp());
  terminal_lent = 0;
  errno = saved_errno;
}

void failure_text(char* why, size_t why_size, const char* name, const char* reason) {
  if (why == nullptr || why_size == 0) return;
  const size_t tail = std::strlen(reason) + 2;
  size_t n = 0;
  if (why_size > tail + 1) n = file_name_to_sjis(name, why, why_size - tail);
  std::snprintf(why + n, why_size - n, ": %s", reason);
}

bool run_program(const char* const* argv, char* why, size_t why_size) {
  if (why != nullptr && why_size > 0) why[0] = 0;
  return runner(argv, why, why_size);
}

bool run_user_shell(char* why, size_t why_size) {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || shell[0] == 0) shell = "/bin/sh";
  const char* argv[] = {shell, nullptr};
  return run_program(argv, why, why_size);
}

void set_program_runner(ProgramRunner r) { runner = r != nullptr ? r : real_runner; }

bool create_private_file(TextWriter& w, const char* path, char* out, size_t out_size, char* why, size_t why_size) {
  // The directory part of path (none: the current directory) and the name.
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  size_t dir_len = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  size_t name_len = std::strlen(name);
  char dir[kPathMax];
  if (dir_len + sizeof kPrivateDirName + 1 + name_len >= sizeof dir || dir_len + sizeof kPrivateDirName >= out_size ||
      dir_len + sizeof kPrivateDirName + 1 + name_len >= out_size) {
    failure_text(why, why_size, path, reason_of(ENAMETOOLONG));
    return false;
  }
  std::memcpy(dir, path, dir_len);
  std::memcpy(dir + dir_len, kPrivateDirName, sizeof kPrivateDirName);
  // mkdtemp makes a new directory of mode 0700 under a name no one has.
  if (::mkdtemp(dir) == nullptr) {
    int err = errno;
    std::memcpy(dir + dir_len, kPrivateDirName, sizeof kPrivateDirName);
    failure_text(why, why_size, dir, reason_of(err));
    return false;
  }
  std::snprintf(out, out_size, "%s/%s", dir, name);
  std::memcpy(noted_dir, dir, std::strlen(dir) + 1);
  std::memcpy(noted_file, out, std::strlen(out) + 1);
  private_noted = 1;
  if (writer_open(w, out, WriteMode::exclusive)) return true;
  int err = errno;
  remove_private_file();
  failure_text(why, why_size, out, reason_of(err));
  return false;
}

void remove_private_file() { remove_temporary_files(); }

}  // namespace platform
