// Generated logs for the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Writes a realistic Shift_JIS log with CR LF line ends: `messages` messages
// (base notes, comments with their markers and links, deleted ones, pager
// prompts) filling about `bytes` bytes.
void write_bench_log(const std::string& path, int messages = 2000, size_t bytes = 20u << 20);

// A line count as wc -l makes it: read() in 64 KiB blocks, and every block
// counted whole, 16 bytes at a time. Returns the number of line feeds, or -1
// when the file cannot be opened.
long count_lines_whole(const std::string& path);
// The floor of any pass over a file: read() in 64 KiB blocks and nothing
// else. Returns the bytes read, or -1.
long read_floor(const std::string& path);

// The median of a set of values (0 for none).
double median(std::vector<double> values);
// Wall-clock seconds of one call.
double seconds_of(const std::function<void()>& pass);

// The generated log in a scratch directory that is removed, with everything
// in it, at the end.
class ScratchLog {
 public:
  explicit ScratchLog(int messages = 2000, const char* name = "bench.log");
  ~ScratchLog();
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;
  const std::string& dir() const { return dir_; }
  const std::string& path() const { return path_; }
  size_t size() const;

 private:
  std::string dir_;
  std::string path_;
};

// The console reporter, keeping the best real time of each benchmark function
// (in milliseconds) so that a run can compare two of them at its end. With
// --benchmark_report_aggregates_only only the medians count.
class BestTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The best time of a function, or a negative number when it did not run.
  double best(const std::string& function) const;

 private:
  std::map<std::string, double> best_;
};
