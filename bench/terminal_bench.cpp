// The key steps through the real terminal path, beside the in-memory
// console's cost of the same steps.
//
//   terminal   the program (its terminal console) on a pseudo-terminal of
//              80 x 25, TERM=xterm-256color, the master drained by this
//              process. Each key is sent alone; its step has ended once the
//              program waits for the next key (blocked reading its terminal)
//              and everything it wrote has been read. Per step: write() calls
//              and bytes (the program's /proc/PID/io) and CPU time on the
//              program's side (/proc/PID/schedstat).
//   memory     the same screens on the in-memory console in this process:
//              CPU time per step.
//
// Steps: DOWN and PAGE DOWN in the reader, on a message whose lines all
// differ and on one whose lines repeat (blank lines, rules, quoted lines), and
// DOWN and PAGE DOWN in the list of the generated 2000-message log. Every
// figure is the median over the steps (terminal) or over the runs (memory).
//
//   terminal_bench [--steps N] [--memory-steps N] [--runs N] [--program PATH]
//
// --program runs another build of the program on the terminal (an older one,
// to set beside this one).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/view_cycle.h"
#include "bench_support.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "list/list_screen.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"
#include "reader/reader.h"
#include "support/memory_console.h"

namespace {

const char kDownKey[] = "\033OB";
const char kPageDownKey[] = "\033[6~";

// ---- the logs -------------------------------------------------------------------

// 山田太郎, 標題: 比べるための発言
const std::string kName = "\x8E\x52\x93\x63\x91\xBE\x98\x59";
const std::string kTitle = "\x95\x57\x91\xE8\x3A\x20\x94\xE4\x82\xD7\x82\xE9\x82\xBD\x82\xDF\x82\xCC\x94\xAD\x8C\xBE";

// Two messages of 1200 lines (more pages than the steps take): every line
// different, then lines that repeat.
void write_reader_log(const std::string& path) {
  // "NNNN 行目：通信ソフトのログを取りながら読んでいます。番号 M の行です。"
  const std::string line_a = " \x8D\x73\x96\xDA\x81\x46\x92\xCA\x90\x4D\x83\x5C\x83\x74\x83\x67\x82\xCC\x83\x8D\x83"
                             "\x4F\x82\xF0\x8E\xE6\x82\xE8\x82\xC8\x82\xAA\x82\xE7\x93\xC7\x82\xF1\x82\xC5\x82\xA2\x82"
                             "\xDC\x82\xB7\x81\x42\x94\xD4\x8D\x86 ";
  const std::string line_b = " \x82\xCC\x8D\x73\x82\xC5\x82\xB7\x81\x42";
  const std::string rule(60, '-');
  const std::string quoted = "> \x88\xF8\x97\x70\x82\xB3\x82\xEA\x82\xBD\x8D\x73\x82\xC5\x82\xB7\x81\x42";
  const std::string plain = "\x96\x7B\x95\xB6\x82\xCC\x8D\x73\x82\xC5\x82\xB7\x81\x42";
  const std::string cycle[8] = {"", rule, quoted, quoted, "", plain, "", rule};
  std::ofstream out(path, std::ios::binary);
  for (int n = 1; n <= 2; ++n) {
    char header[96];
    std::snprintf(header, sizeof header, "=== <%04d> 91/06/%02d 12:00, ABC%05d(", n, n, n);
    out << header << kName << ")\r\n" << kTitle << "\r\n";
    for (int i = 0; i < 1200; ++i) {
      char number[16];
      if (n == 1) {
        std::snprintf(number, sizeof number, "%04d", i);
        out << number << line_a << (i * 7919 % 10007) << line_b << "\r\n";
      } else {
        out << cycle[i % 8] << "\r\n";
      }
    }
  }
}

// ---- the terminal path ------------------------------------------------------------

struct ProcIo {
  long long writes = 0, bytes = 0, cpu_ns = 0;
};

ProcIo proc_io(pid_t pid) {
  ProcIo io;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  std::ifstream f(path);
  std::string key;
  long long value = 0;
  while (f >> key >> value) {
    if (key == "syscw:") io.writes = value;
    if (key == "wchar:") io.bytes = value;
  }
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
  std::ifstream s(path);
  s >> io.cpu_ns;
  return io;
}

// Whether the program is blocked reading its terminal (fd 0), waiting for a key.
bool waiting_for_key(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
  std::ifstream f(path);
  std::string nr, fd;
  if (!(f >> nr >> fd)) return false;
  long n = std::strtol(nr.c_str(), nullptr, 10);
  if (nr == "running") return false;
  bool reads = n == SYS_read || n == SYS_ppoll || n == SYS_pselect6
#ifdef SYS_poll
               || n == SYS_poll
#endif
#ifdef SYS_select
               || n == SYS_select
#endif
      ;
  return reads && (n != SYS_read || fd == "0x0");
}

class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& cwd, const std::string& home) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master_);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      std::string h = "HOME=" + home, x = "XDG_CONFIG_HOME=" + home + "/config";
      char* env[] = {const_cast<char*>(h.c_str()), const_cast<char*>(x.c_str()),
                     const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"),
                     const_cast<char*>("LC_ALL=C.UTF-8"), const_cast<char*>("TZ=UTC"),
                     const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      execve(args[0], args.data(), env);
      _exit(127);
    }
    close(slave);
  }
  ~Program() {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    close(master_);
  }
  pid_t pid() const { return pid_; }

  // Reads until the program waits for a key with nothing left unread.
  void settle() {
    char buf[65536];
    for (int quiet = 0; quiet < 3;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        quiet = 0;
        continue;
      }
      int unread = 0;
      ioctl(master_, FIONREAD, &unread);
      quiet = waiting_for_key(pid_) && unread == 0 ? quiet + 1 : 0;
    }
  }
  void key(const char* k) {
    ssize_t unused = write(master_, k, std::strlen(k));
    (void)unused;
    settle();
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

struct Steps {
  double writes = 0, bytes = 0, cpu_us = 0;
};

Steps terminal_steps(const std::string& program, const std::string& dir, const std::string& log,
                     const std::vector<const char*>& before, const char* key, int steps) {
  Program p({program, log}, dir, dir + "/home");
  p.settle();
  for (const char* k : before) p.key(k);
  std::vector<double> writes, bytes, cpu;
  for (int i = 0; i < steps; ++i) {
    ProcIo a = proc_io(p.pid());
    p.key(key);
    ProcIo b = proc_io(p.pid());
    writes.push_back(static_cast<double>(b.writes - a.writes));
    bytes.push_back(static_cast<double>(b.bytes - a.bytes));
    cpu.push_back(static_cast<double>(b.cpu_ns - a.cpu_ns) / 1000.0);
  }
  return {median(writes), median(bytes), median(cpu)};
}

// ---- the in-memory console ----------------------------------------------------------

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct MemoryView {
  platform::MemoryConsole console{24};
  LogView view;
  // The reader's view is scanned here; the list opens and scans the log itself.
  MemoryView(const std::string& path, bool reader) {
    platform::set_console(&console);
    if (!allocate_index_arrays(view) || !allocate_line_buffers(view)) std::abort();
    view.lines_per_page = static_cast<int16_t>(console.rows() - 2);
    if (reader) {
      if (!text_open(view.log, path.c_str())) std::abort();
      int n = scan_log(view);
      view.last_index = view.all_last_index = static_cast<int16_t>(n - 1);
    } else {
      std::snprintf(view.file_spec, sizeof view.file_spec, "%s", path.c_str());
      std::snprintf(view.log_path, sizeof view.log_path, "%s", path.c_str());
    }
  }
  ~MemoryView() {
    text_close(view.log);
    release_buffers(view);
    platform::set_console(nullptr);
  }
};

// CPU time of one step: the screen run with `steps` keys and with none, the
// difference divided; the median over runs. With `back`, every other key is
// that one (PAGE UP after PAGE DOWN), so the steps never run out of pages.
double memory_step_us(const std::string& path, bool reader, int message, uint16_t key, uint16_t back, int steps,
                      int runs) {
  std::vector<double> per;
  for (int r = 0; r < runs; ++r) {
    double with = 0, without = 0;
    for (int pass = 0; pass < 2; ++pass) {
      MemoryView m(path, reader);
      int n = pass == 0 ? steps : 0;
      // The list's first key comes once its log is open (the opening empties
      // the keyboard buffer).
      for (int i = 0; i < n; ++i) m.console.push_key(back != 0 && i % 2 ? back : key, false, i == 0 && !reader ? 1 << 30 : 0);
      double t0 = cpu_seconds();
      platform::run_until_keys_run_out([&] {
        if (reader) {
          m.view.cur_page = 0;
          m.view.cur_row = static_cast<int16_t>(message);
          return static_cast<int>(read_messages(m.view, ReadMode::interactive));
        }
        return static_cast<int>(browse_log(m.view));
      });
      (pass == 0 ? with : without) = cpu_seconds() - t0;
    }
    per.push_back((with - without) / steps * 1e6);
  }
  return median(per);
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 40, runs = 5, memory_steps = 300;
  std::string program = VELDIS_BINARY;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--steps") == 0) steps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--memory-steps") == 0) memory_steps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "veldis-terminal-bench-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return 1;
  const std::string dir = buf.data();
  std::filesystem::create_directories(dir + "/home/config/veldis");
  std::ofstream(dir + "/home/config/veldis/VELDIS.CFG") << "save = 0\n";
  write_reader_log(dir + "/READ.LOG");
  write_bench_log(dir + "/BIG.LOG");

  constexpr uint16_t kDown = scan::down << 8;
  constexpr uint16_t kRollUp = scan::roll_up << 8;
  constexpr uint16_t kRollDown = scan::roll_down << 8;
  struct Case {
    const char* name;
    const char* log;
    std::vector<const char*> before;
    const char* key;
    bool reader;
    int message;
    uint16_t memory_key;
    uint16_t memory_back;
  };
  const Case cases[] = {
      {"reader down, distinct lines", "READ.LOG", {"\r"}, kDownKey, true, 0, kDown, 0},
      {"reader pagedown, distinct lines", "READ.LOG", {"\r"}, kPageDownKey, true, 0, kRollUp, kRollDown},
      {"reader down, repeated lines", "READ.LOG", {kDownKey, "\r"}, kDownKey, true, 1, kDown, 0},
      {"reader pagedown, repeated lines", "READ.LOG", {kDownKey, "\r"}, kPageDownKey, true, 1, kRollUp, kRollDown},
      {"list down", "BIG.LOG", {}, kDownKey, false, 0, kDown, 0},
      {"list pagedown", "BIG.LOG", {}, kPageDownKey, false, 0, kRollUp, kRollDown},
  };
  std::printf("%-34s %28s   %s\n", "", "terminal (per step)", "memory");
  std::printf("%-34s %8s %8s %10s %10s\n", "step", "writes", "bytes", "CPU µs", "CPU µs");
  for (const Case& c : cases) {
    Steps t = terminal_steps(program, dir, c.log, c.before, c.key, steps);
    double m = memory_step_us(dir + "/" + c.log, c.reader, c.message, c.memory_key, c.memory_back, memory_steps,
                              runs);
    std::printf("%-34s %8.1f %8.0f %10.1f %10.1f\n", c.name, t.writes, t.bytes, t.cpu_us, m);
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
