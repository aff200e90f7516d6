// The export to JSON Lines against iconv -f CP932 -t UTF-8 on the same
// generated log, both as programs writing to /dev/null: `veldis --export LOG`
// must run at least half as fast as iconv does (take at most twice its time).
// The same pair in-process (the export into a sink that drops its output,
// iconv(3) over the file in 64 KiB blocks) shows the cost without starting a
// program.
//
// At the end the times are compared; the exit code is 1 when the program's
// export takes more than twice as long as the iconv program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "export/export_log.h"
#include "support/memory_console.h"

extern char** environ;

namespace {

constexpr int kMessages = 2000;
constexpr double kLimit = 2.0;

ScratchLog& bench_log() {
  static ScratchLog log(kMessages);
  return log;
}

// Runs argv with standard output on /dev/null; its exit status, or -1.
int run_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ExportProgram(benchmark::State& state) {
  const std::string& path = bench_log().path();
  for (auto _ : state) {
    if (run_quietly({VELDIS_BINARY, "--export", path}) != 0) {
      state.SkipWithError("veldis --export failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

void BM_IconvProgram(benchmark::State& state) {
  const std::string& path = bench_log().path();
  for (auto _ : state) {
    if (run_quietly({"iconv", "-f", "CP932", "-t", "UTF-8", path}) != 0) {
      state.SkipWithError("iconv failed (not installed, or the log is not CP932)");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

SinkResult drop(ExportSink& sink, const char*, size_t n) {
  *static_cast<size_t*>(sink.context) += n;
  return SinkResult::ok;
}

void BM_ExportInProcess(benchmark::State& state) {
  platform::MemoryConsole console(23);
  platform::set_console(&console);
  size_t written = 0;
  for (auto _ : state) {
    ExportSink sink;
    sink.write = drop;
    sink.context = &written;
    if (export_log(bench_log().path().c_str(), sink) != ExportEnd::done) {
      state.SkipWithError("the export failed");
      break;
    }
  }
  state.counters["output_bytes_per_run"] = static_cast<double>(written) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
  platform::set_console(nullptr);
}

void BM_IconvInProcess(benchmark::State& state) {
  static char in[64 * 1024];
  static char out[4 * 64 * 1024];
  for (auto _ : state) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    int fd = ::open(bench_log().path().c_str(), O_RDONLY);
    if (cd == reinterpret_cast<iconv_t>(-1) || fd < 0) {
      state.SkipWithError("iconv or the log is not there");
      break;
    }
    size_t left = 0;
    for (;;) {
      ssize_t r = ::read(fd, in + left, sizeof in - left);
      if (r <= 0) break;
      size_t il = left + static_cast<size_t>(r);
      char* ip = in;
      char* op = out;
      size_t ol = sizeof out;
      // A character cut at the block's end waits for the next block.
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) && errno != EINVAL) {
        state.SkipWithError("the log is not CP932");
        break;
      }
      benchmark::DoNotOptimize(out[0]);
      for (size_t i = 0; i < il; ++i) in[i] = ip[i];
      left = il;
    }
    ::close(fd);
    iconv_close(cd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_log().size()));
}

BENCHMARK(BM_ExportProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvInProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("log: %d messages, %zu bytes\n", kMessages, bench_log().size());
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double mb = static_cast<double>(bench_log().size()) / 1e6;
  const double exported = reporter.best("BM_ExportProgram");
  const double iconv_time = reporter.best("BM_IconvProgram");
  const double in_export = reporter.best("BM_ExportInProcess");
  const double in_iconv = reporter.best("BM_IconvInProcess");
  if (in_export > 0 && in_iconv > 0) {
    std::printf("in-process: export %.1f MB/s, iconv(3) %.1f MB/s: export / iconv speed = %.2f\n",
                mb / in_export * 1e3, mb / in_iconv * 1e3, in_iconv / in_export);
  }
  if (exported < 0 || iconv_time < 0) return 0;  // filtered out
  const double speed = iconv_time / exported;
  std::printf("veldis --export %.2f ms (%.1f MB/s), iconv -f CP932 -t UTF-8 %.2f ms (%.1f MB/s): "
              "export / iconv speed = %.2f (at least %.2f)\n",
              exported, mb / exported * 1e3, iconv_time, mb / iconv_time * 1e3, speed, 1 / kLimit);
  return speed >= 1 / kLimit ? 0 : 1;
}
