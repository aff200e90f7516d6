#include "support/proc_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace testing_support {

namespace {

std::string task_dir(pid_t pid, pid_t tid) {
  return "/proc/" + std::to_string(pid) + (tid != 0 ? "/task/" + std::to_string(tid) : std::string());
}

// Field 3 of the stat file: R running, S sleeping in a wait that a signal
// ends, D in one it does not, T stopped, Z ended; 0 when unreadable.
char task_state(const std::string& dir) {
  std::FILE* f = std::fopen((dir + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name in parentheses may hold blanks: the state follows the last ')'.
  std::string stat(buf);
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

}  // namespace

long blocked_in_syscall(pid_t pid, pid_t tid) {
  const std::string dir = task_dir(pid, tid);
  if (task_state(dir) != 'S') return -1;
  // "running" while it runs; else the call's number and its arguments.
  std::FILE* f = std::fopen((dir + "/syscall").c_str(), "r");
  if (f == nullptr) return -1;
  long nr = -1;
  if (std::fscanf(f, "%ld", &nr) != 1) nr = -1;
  std::fclose(f);
  // Asleep in that call still: it did not just return from it.
  return task_state(dir) == 'S' ? nr : -1;
}

bool wait_until(const std::function<bool()>& done, int deadline_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

long long read_calls_so_far() {
  // One open and one read: the file is far shorter than the buffer.
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = 0;
  const char* at = std::strstr(text, "syscr:");
  long long count = -1;
  if (at == nullptr || std::sscanf(at + 6, "%lld", &count) != 1) return -1;
  return count;
}

}  // namespace testing_support
