#include "support/proc_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace testing_support {

namespace {

std::string task_dir(pid_t pid, pid_t tid) {
  return "/proc/" + std::to_string(pid) + (tid != 0 ? "/task/" + std::to_string(tid) : std::string());
}

// The stat file after the command name, which is in parentheses and may
// hold blanks: "S 1 2 3 …" from field 3 (the state) on; empty when unreadable.
std::string stat_fields(const std::string& dir) {
  std::FILE* f = std::fopen((dir + "/stat").c_str(), "r");
  if (f == nullptr) return "";
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  std::string stat(buf);
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return "";
  return stat.substr(close + 2);
}

// Field 3 of the stat file: R running, S sleeping in a wait that a signal
// ends, D in one it does not, T stopped, Z ended; 0 when unreadable.
char task_state(const std::string& dir) {
  std::string fields = stat_fields(dir);
  return fields.empty() ? 0 : fields[0];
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

pid_t process_group(pid_t pid) {
  // Fields 3 (state), 4 (parent), 5 (process group).
  char state = 0;
  long parent = 0, group = -1;
  if (std::sscanf(stat_fields(task_dir(pid, 0)).c_str(), "%c %ld %ld", &state, &parent, &group) != 3) return -1;
  return state == 'Z' ? -1 : static_cast<pid_t>(group);
}

std::vector<pid_t> live_processes_in_group(pid_t pgid) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0) continue;
    if (process_group(static_cast<pid_t>(pid)) == pgid) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

bool wait_until(const std::function<bool()>& done, int deadline_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

long long bytes_read_by_process() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return -1;
  long long rchar = -1;
  if (std::fscanf(f, "rchar: %lld", &rchar) != 1) rchar = -1;
  std::fclose(f);
  return rchar;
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
