// The search of many logs on arbitrary log bytes and an arbitrary text,
// against a walk of each log alone: every header line the scan's piece walk
// finds opens a message; the message holds the text when its header line or
// one of the lines the reader shows (the text loader's lines before the
// first one followed by "|end|") does. The search must give exactly those
// messages, log by log in the order of the logs and within a log in file
// order, with the matching lines of each in order, and count every header
// line, however the logs are cut into parts and however many threads
// search them.
//
// Input: byte 0 the text's length (0 … 60), byte 1 the logs (1 … 4) and the
// threads (1 … 4), byte 2 the part size (64 … 8192 bytes), then the text,
// two bytes per log for its length, then the logs one after another (the
// last takes what is left).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_search.h"
#include "fuzz_support.h"
#include "log/log_format.h"
#include "log/scan_log.h"
#include "log/text_loader.h"
#include "search/matcher.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "archive_fuzz: %s\n", what);
  __builtin_trap();
}

constexpr size_t kHead = 3;
constexpr int kMostLogs = 4;

// One file in memory per log, kept for the whole run.
std::string log_file(int k, const uint8_t* data, size_t size) {
  static int fds[kMostLogs] = {-1, -1, -1, -1};
  if (fds[k] < 0) fds[k] = memfd_create("archive_fuzz", 0);
  if (fds[k] < 0) std::abort();
  if (ftruncate(fds[k], 0) != 0) std::abort();
  size_t off = 0;
  while (off < size) {
    const ssize_t n = pwrite(fds[k], data + off, size - off, static_cast<off_t>(off));
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fds[k]);
  return path;
}

struct Expected {
  size_t log;
  int64_t offset;
  std::vector<std::string> lines;
};

bool line_holds(const search::Needle& needle, const char* line) {
  size_t start = 0, length = 0;
  return search::find_in_line(needle, line, strnlen(line, kLineBytes), start, length);
}

// The reference: each log walked alone, message by message.
std::vector<Expected> walk(LogView& view, const std::vector<std::string>& logs, const search::Needle& needle,
                           int64_t& messages) {
  std::vector<Expected> out;
  for (size_t i = 0; i < logs.size(); ++i) {
    if (!text_open(view.log, logs[i].c_str())) fail("a log cannot be opened");
    std::vector<int64_t> heads;
    walk_header_lines(
        view.log,
        [&](int64_t offset, const char*) {
          heads.push_back(offset);
          return true;
        },
        [](int64_t) { return true; });
    messages += static_cast<int64_t>(heads.size());
    for (int64_t offset : heads) {
      text_seek(view.log, offset);
      const int lines = load_message_text(view);
      if (lines <= 0) continue;
      const int shown_end = shown_lines_end(view, 0, kLineSlots);
      Expected e{i, offset, {}};
      if (line_holds(needle, view.lines[0])) e.lines.emplace_back(view.lines[0], strnlen(view.lines[0], kLineBytes));
      for (int k = 1; k < shown_end; ++k) {
        if (line_holds(needle, view.lines[k])) e.lines.emplace_back(view.lines[k], strnlen(view.lines[k], kLineBytes));
      }
      if (!e.lines.empty()) out.push_back(std::move(e));
    }
    text_close(view.log);
  }
  return out;
}

struct Found {
  std::vector<archive::PartResult> parts;
  size_t next_log = 0;
};

bool deliver(void* context, archive::PartResult& part) {
  auto* found = static_cast<Found*>(context);
  if (part.log < found->next_log || part.log > found->next_log) fail("a part out of the order of the logs");
  if (part.failure != nullptr) fail("a log in memory could not be read");
  if (part.last_part) ++found->next_log;
  found->parts.push_back(std::move(part));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LogView& view = *fuzz_world().view;
  if (size < kHead) return 0;
  const size_t text_len = data[0] % (search::kMaxTextBytes + 1);
  const int log_count = 1 + data[1] % kMostLogs;
  const int threads = 1 + (data[1] >> 4) % 4;
  const int64_t part_bytes = int64_t{64} << (data[2] % 8);
  const size_t lengths_at = kHead + text_len;
  if (size < lengths_at + 2 * static_cast<size_t>(log_count)) return 0;
  const auto* text = reinterpret_cast<const char*>(data + kHead);
  search::Needle needle;
  if (!search::compile_needle(text, text_len, needle)) return 0;

  std::vector<std::string> logs;
  size_t at = lengths_at + 2 * static_cast<size_t>(log_count);
  for (int k = 0; k < log_count; ++k) {
    const size_t left = size - at;
    size_t n = data[lengths_at + 2 * k] | (data[lengths_at + 2 * k + 1] << 8);
    if (k + 1 == log_count || n > left) n = left;
    logs.push_back(log_file(k, data + at, n));
    at += n;
  }

  int64_t messages = 0;
  const std::vector<Expected> expected = walk(view, logs, needle, messages);

  Found found;
  archive::ArchiveSearch job;
  job.logs = &logs;
  job.needle = &needle;
  job.deliver = deliver;
  job.context = &found;
  job.threads = threads;
  job.part_bytes = part_bytes;
  if (!archive::search_archive(job)) fail("the search stopped by itself");
  if (found.next_log != logs.size()) fail("a log without its last part");

  size_t e = 0;
  int64_t counted = 0;
  for (const archive::PartResult& part : found.parts) {
    counted += part.messages;
    for (const archive::MessageHit& hit : part.hits) {
      if (e == expected.size()) fail("a message the walk does not hold");
      const Expected& want = expected[e++];
      if (want.log != part.log || want.offset != hit.offset) fail("a message other than the walk's next");
      if (hit.lines != want.lines) fail("the matching lines of a message");
    }
  }
  if (e != expected.size()) fail("a message of the walk missing");
  if (counted != messages) fail("the count of messages is not the count of header lines");
  return 0;
}
