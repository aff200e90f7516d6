// The search of a whole archive as the user runs it, side by side with the
// byte searchers: `veldis --search TEXT` against `rg -F -c TEXT` and
// `LC_ALL=C grep -F -c TEXT` over the same files, for a folder of logs (200
// of 5 MB by default, about 1 GB) and for one large log (1.5 GB), with a text
// found in about 1 % of the messages. Each round runs the three programs one
// after the other, in a turning order, with the page cache warm, and again
// with the files dropped from it (posix_fadvise DONTNEED; the figures say
// when the kernel kept them anyway). Beside them, in the same turning order,
// the floor: the same files only read, with read(), on all processors
// (threads over the files and 16 MB parts of a large log, a buffer each,
// nothing else done), the time no search of these bytes can beat; cold, it
// is how fast the kernel fills the page cache. It is read twice, with
// buffers of 1 MiB and of 128 KiB (cat's): from a cold cache the larger
// reads each wait for all their bytes, where the read-ahead keeps smaller
// ones coming, so the floor is the faster of the two in each round. The
// figures are medians of the rounds' times and of their ratios.
//
//   archive_bench [--json FILE] [LOGS [MB_EACH [SINGLE_MB [ROUNDS]]]]
//
// With --json each figure is also written to FILE as a line of JSON (the
// medians in seconds and the ratios), for scripts/figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

constexpr char kText[] = "<012";  // in the header lines and links of about 1 % of the messages

// Where the programs write: a file, not /dev/null, which grep and rg take as
// leave to stop at the first match.
std::string output_file;
std::FILE* json_out = nullptr;  // --json

// Runs argv with its output to output_file; the wall time in seconds, or a
// negative time when it failed (an exit status other than 0 and 1).
double run(const std::vector<std::string>& args, const char* lc_all = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (lc_all != nullptr && std::string(*e).rfind("LC_ALL=", 0) == 0) continue;
    env_strings.emplace_back(*e);
  }
  if (lc_all != nullptr) env_strings.push_back(std::string("LC_ALL=") + lc_all);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return seconds;
}

// Drops the files from the page cache; the share of their pages still
// resident afterwards (0 when the kernel dropped them all).
double drop_cache(const std::vector<std::string>& files) {
  size_t pages = 0, resident = 0;
  const long page = sysconf(_SC_PAGESIZE);
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size > 0) {
      void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        std::vector<unsigned char> in((static_cast<size_t>(size) + page - 1) / page);
        if (mincore(map, static_cast<size_t>(size), in.data()) == 0) {
          for (unsigned char c : in) resident += c & 1;
          pages += in.size();
        }
        munmap(map, static_cast<size_t>(size));
      }
    }
    ::close(fd);
  }
  return pages > 0 ? static_cast<double>(resident) / static_cast<double>(pages) : 0;
}

// The floor: every file read with read() and nothing else, by a thread for
// each processor, each taking the next file, or the next 16 MB part of a
// file larger than two of them (as the search divides a log), with a
// buffer of its own. The wall time in seconds, or a negative time when a
// file could not be read whole.
double read_floor(const std::vector<std::string>& files, size_t buffer_bytes) {
  constexpr off_t kPart = off_t{16} << 20;
  struct Part {
    const char* file;
    off_t from;
    off_t size;
  };
  std::vector<Part> parts;
  for (const std::string& f : files) {
    const auto size = static_cast<off_t>(std::filesystem::file_size(f));
    if (size <= 2 * kPart) {
      parts.push_back({f.c_str(), 0, size});
      continue;
    }
    for (off_t from = 0; from < size; from += kPart) parts.push_back({f.c_str(), from, std::min(kPart, size - from)});
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<size_t> next{0};
  std::atomic<bool> short_read{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<char> buffer(buffer_bytes);
      for (size_t k = next.fetch_add(1); k < parts.size(); k = next.fetch_add(1)) {
        const Part& part = parts[k];
        const int fd = ::open(part.file, O_RDONLY);
        if (fd < 0 || lseek(fd, part.from, SEEK_SET) != part.from) short_read = true;
        off_t left = part.size;
        while (fd >= 0 && left > 0) {
          const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(buffer_bytes))));
          if (n <= 0) {
            short_read = true;
            break;
          }
          left -= n;
        }
        if (fd >= 0) ::close(fd);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return short_read ? -1 : seconds;
}

struct Figures {
  std::vector<double> veldis, rg, grep, to_rg, to_grep;
  std::vector<double> floor_1m, floor_128k, to_floor, rg_to_floor, grep_to_floor;
  double resident = 0;
};

void measure(const char* what, const std::vector<std::string>& files, int rounds, bool cold) {
  const std::string veldis = VELDIS_BINARY;
  std::vector<std::string> v = {veldis, "--search", kText};
  std::vector<std::string> r = {"rg", "-F", "-c", kText};
  std::vector<std::string> g = {"grep", "-F", "-c", kText};
  for (const std::string& f : files) {
    v.push_back(f);
    r.push_back(f);
    g.push_back(f);
  }
  Figures fig;
  for (int round = 0; round < rounds; ++round) {
    constexpr int kRuns = 5;
    double t[kRuns] = {0, 0, 0, 0, 0};
    for (int k = 0; k < kRuns; ++k) {
      const int which = (round + k) % kRuns;
      if (cold) fig.resident += drop_cache(files) / (double{kRuns} * rounds);
      if (!cold && round == 0 && k == 0) {
        run(v);  // the page cache warmed
        run(r);
      }
      switch (which) {
        case 0: t[0] = run(v); break;
        case 1: t[1] = run(r); break;
        case 2: t[2] = run(g, "C"); break;
        case 3: t[3] = read_floor(files, size_t{1} << 20); break;
        default: t[4] = read_floor(files, size_t{128} << 10); break;
      }
    }
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[3] < 0 || t[4] < 0) {
      std::printf("%s: a program failed\n", what);
      return;
    }
    const double floor = std::min(t[3], t[4]);
    fig.veldis.push_back(t[0]);
    fig.rg.push_back(t[1]);
    fig.grep.push_back(t[2]);
    fig.floor_1m.push_back(t[3]);
    fig.floor_128k.push_back(t[4]);
    fig.to_rg.push_back(t[0] / t[1]);
    fig.to_grep.push_back(t[0] / t[2]);
    fig.to_floor.push_back(t[0] / floor);
    fig.rg_to_floor.push_back(t[1] / floor);
    fig.grep_to_floor.push_back(t[2] / floor);
  }
  std::printf("%-34s %s: veldis --search %8.1f ms, rg -F -c %8.1f ms, LC_ALL=C grep -F -c %8.1f ms; "
              "%.2fx rg, %.2fx grep",
              what, cold ? "cold" : "warm", median(fig.veldis) * 1e3, median(fig.rg) * 1e3, median(fig.grep) * 1e3,
              median(fig.to_rg), median(fig.to_grep));
  if (cold) std::printf(" (pages left in the cache after dropping: %.0f %%)", fig.resident * 100);
  std::printf("\n");
  std::printf("%-34s %s: the floor, read() on %u threads, 1 MiB buffers %8.1f ms, 128 KiB buffers %8.1f ms; "
              "veldis --search %.2fx the floor (rg -F -c %.2fx, LC_ALL=C grep -F -c %.2fx)\n",
              what, cold ? "cold" : "warm", std::max(1u, std::thread::hardware_concurrency()),
              median(fig.floor_1m) * 1e3, median(fig.floor_128k) * 1e3, median(fig.to_floor),
              median(fig.rg_to_floor), median(fig.grep_to_floor));
  std::fflush(stdout);
  if (json_out != nullptr) {
    uintmax_t bytes = 0;
    for (const std::string& f : files) bytes += std::filesystem::file_size(f);
    std::fprintf(json_out,
                 "{\"what\": \"%s\", \"cold\": %s, \"files\": %zu, \"bytes\": %ju, \"rounds\": %d, \"threads\": %u, "
                 "\"veldis\": %.6f, \"rg\": %.6f, \"grep\": %.6f, \"floor_1m\": %.6f, \"floor_128k\": %.6f, "
                 "\"to_rg\": %.4f, \"to_grep\": %.4f, \"to_floor\": %.4f, \"resident\": %.4f}\n",
                 what, cold ? "true" : "false", files.size(), bytes, rounds,
                 std::max(1u, std::thread::hardware_concurrency()), median(fig.veldis), median(fig.rg),
                 median(fig.grep), median(fig.floor_1m), median(fig.floor_128k), median(fig.to_rg),
                 median(fig.to_grep), median(fig.to_floor), fig.resident);
    std::fflush(json_out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--json") {
    json_out = std::fopen(argv[2], "w");
    if (json_out == nullptr) return 1;
    argv += 2;
    argc -= 2;
  }
  const int logs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int mb_each = argc > 2 ? std::atoi(argv[2]) : 5;
  const int single_mb = argc > 3 ? std::atoi(argv[3]) : 1500;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  std::string dir = (std::filesystem::temp_directory_path() / "veldis-archive-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  output_file = dir + "/output.txt";
  // One generated log of mb_each MB, 200 messages a MB, copied: each copy is
  // a file of its own in the page cache.
  const std::string first = dir + "/LOG000.LOG";
  write_bench_log(first, 200 * mb_each, static_cast<size_t>(mb_each) << 20);
  std::vector<std::string> files = {first};
  for (int k = 1; k < logs; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/LOG%03d.LOG", k);
    files.push_back(dir + name);
    std::filesystem::copy_file(first, files.back());
  }
  uintmax_t total = 0;
  for (const std::string& f : files) total += std::filesystem::file_size(f);
  std::printf("archive: %d logs of %ju bytes (%ju MB in all), text \"%s\", %d rounds, %u processors\n", logs,
              static_cast<uintmax_t>(std::filesystem::file_size(first)), total >> 20, kText, rounds,
              std::thread::hardware_concurrency());
  measure("folder of logs", files, rounds, false);
  measure("folder of logs", files, rounds, true);
  // One large log: the folder's first log over and over.
  const std::string single = dir + "/SINGLE.LOG";
  {
    std::FILE* out = std::fopen(single.c_str(), "wb");
    std::FILE* in = std::fopen(first.c_str(), "rb");
    std::vector<char> bytes(std::filesystem::file_size(first));
    if (out == nullptr || in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) return 1;
    for (uintmax_t written = 0; written < (static_cast<uintmax_t>(single_mb) << 20); written += bytes.size()) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    std::fclose(in);
    std::fclose(out);
  }
  std::printf("single log: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(single)));
  for (const std::string& f : files) std::filesystem::remove(f);
  measure("one large log", {single}, rounds, false);
  measure("one large log", {single}, rounds, true);
  std::filesystem::remove_all(dir);
  if (json_out != nullptr) std::fclose(json_out);
  return 0;
}
