#include "archive/archive_search.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/byte_text.h"
#include "log/scan_log.h"
#include "platform/dir_search.h"
#include "platform/processors.h"
#include "platform/system_services.h"
#include "platform/text_stream.h"
#include "search/narrow.h"

namespace archive {

namespace {

// The window of the walks of a message that may hold the text, and of one
// that the scan's buffer no longer holds whole: most messages are short.
constexpr size_t kBlockBytes = 16u << 10;
// The reads of the stream the header lines are found with: large enough that
// most messages stand whole in its buffer when their end is found and are
// weighed there, with no read of their own; not larger, since from a cold
// cache a larger read waits for all of its bytes where the kernel's read
// ahead keeps smaller ones coming.
constexpr size_t kScanBytes = 64u << 10;
constexpr int kMostThreads = 64;
constexpr auto kPollEvery = std::chrono::milliseconds(20);
constexpr char kNoSuchFile[] = "No such file or directory";
constexpr char kReadFailed[] = "Input/output error";

// A part of a log: the messages whose header lines start in [from, to).
struct Item {
  size_t log = 0;
  int64_t from = 0;
  int64_t to = INT64_MAX;
  bool last_part = true;
  size_t held = SIZE_MAX;  // the log's HeldLog when it is searched in parts
};

// A log searched in parts: opened once, by the first of its parts to start,
// and read through that descriptor by every part, so that all of them read
// one file whatever takes its name meanwhile; closed when the last of its
// parts is done. The parts of a log are taken one after another, so no more
// of these are open at once than there are threads.
struct HeldLog {
  std::mutex lock;
  std::unique_ptr<TextStream> file;  // while parts of it are searched
  bool tried = false;
  const char* failure = nullptr;  // why it could not be opened
  int parts_left = 0;
};

// What the threads share: the parts, taken in order, and their results.
struct Shared {
  const ArchiveSearch& job;
  std::vector<Item> items;
  std::vector<std::unique_ptr<HeldLog>> held;
  std::vector<PartResult> results;
  std::vector<uint8_t> done;  // under lock
  std::vector<uint8_t> ends_file;  // the part met the Ctrl-Z that ends its log
  std::atomic<size_t> next{0};
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::condition_variable wake;
  explicit Shared(const ArchiveSearch& j) : job(j) {}
};

// What one searching thread keeps for all its parts.
struct Worker {
  std::unique_ptr<uint8_t[]> storage{new uint8_t[TextStream::kMargin + kBlockBytes + TextStream::kSlack]};
  uint8_t* buffer() { return storage.get() + TextStream::kMargin; }
  std::unique_ptr<uint8_t[]> scan_storage{new uint8_t[TextStream::kMargin + kScanBytes + TextStream::kSlack]};
  uint8_t* scan_buffer() { return scan_storage.get() + TextStream::kMargin; }
  std::unique_ptr<TextStream> log{new TextStream};
  std::unique_ptr<TextStream> scan{new TextStream};  // beside the log, reading into scan_buffer
  std::unique_ptr<TextStream> fields{new TextStream};
};

// One part's walk over its header lines. A message is weighed once the
// next header line is known: the bytes up to it tell quickly whether it can
// hold the text at all.
struct PartWalk {
  Shared& shared;
  Worker& worker;
  search::LogSearch& search;
  PartResult& result;
  const std::string& name;
  const TextStream& scan;  // whose buffer holds the messages just found
  int64_t waiting = -1;  // the message not weighed yet, or -1
};

void add_line(void* context, const char* text, size_t n) {
  static_cast<MessageHit*>(context)->lines.emplace_back(text, n);
}

// The message at `at`, the next header line at `next` (INT64_MAX: not
// known in this part).
void weigh(PartWalk& walk, int64_t at, int64_t next) {
  if (next != INT64_MAX && !walk.search.may_hold(at, next, walk.scan)) return;
  if (!walk.search.holds(at)) return;
  MessageHit hit;
  hit.offset = at;
  walk.search.matching_lines(at, add_line, &hit);
  // The bytes that held the text gone since the first look (the log cut
  // meanwhile): no message holds it there any more.
  if (hit.lines.empty()) return;
  hit.fields = read_message_fields(*walk.worker.fields, at, next);
  const ArchiveSearch& job = walk.shared.job;
  if (job.format != nullptr) {
    job.format(job.format_context, walk.name, hit, walk.result.output);
  } else {
    walk.result.hits.push_back(std::move(hit));
  }
}

bool on_header(void* context, int64_t offset, const char*) {
  auto& walk = *static_cast<PartWalk*>(context);
  if (walk.shared.cancel.load(std::memory_order_relaxed)) return false;
  ++walk.result.messages;
  if (walk.waiting >= 0) weigh(walk, walk.waiting, offset);
  walk.waiting = offset;
  return !walk.search.failed();
}

const char* open_failure(const TextStream& s) {
  return text_open_failure(s) != nullptr ? text_open_failure(s) : kNoSuchFile;
}

// The part's log open in log: the file itself for a whole log, else a reader
// beside the one its first part opened. False, with the reason in result,
// when it cannot be opened.
bool open_part(Shared& shared, const Item& item, TextStream& log, PartResult& result) {
  const PartHook& hook = shared.job.before_part;
  if (hook.starting != nullptr) hook.starting(hook.context, item.log, item.from);
  const char* name = (*shared.job.logs)[item.log].c_str();
  if (item.held == SIZE_MAX) {
    if (text_open(log, name)) return true;
    result.failure = open_failure(log);
    return false;
  }
  HeldLog& held = *shared.held[item.held];
  std::lock_guard<std::mutex> hold(held.lock);
  if (!held.tried) {
    held.tried = true;
    held.file.reset(new TextStream);
    if (!text_open(*held.file, name)) held.failure = open_failure(*held.file);
  }
  if (held.failure != nullptr) {
    result.failure = held.failure;
    return false;
  }
  text_open_beside(log, *held.file);
  return true;
}

// The part's log closed: the held file with the last of its parts.
void close_part(Shared& shared, const Item& item, TextStream& log) {
  text_close(log);
  if (item.held == SIZE_MAX) return;
  HeldLog& held = *shared.held[item.held];
  std::lock_guard<std::mutex> hold(held.lock);
  if (--held.parts_left == 0 && held.file != nullptr) {
    text_close(*held.file);
    held.file.reset();
  }
}

void search_part(Shared& shared, Worker& worker, size_t k) {
  const Item& item = shared.items[k];
  PartResult& result = shared.results[k];
  result.log = item.log;
  result.last_part = item.last_part;
  const std::string& name = (*shared.job.logs)[item.log];
  TextStream& log = *worker.log;
  if (!open_part(shared, item, log, result)) {
    close_part(shared, item, log);
    return;
  }
  TextStream& scan = *worker.scan;
  text_open_beside(scan, log, worker.scan_buffer(), kScanBytes, kScanBytes);
  bool starts = true;
  if (item.from > 0) {
    text_seek(scan, item.from - 1);
    starts = text_skip_line(scan, item.to);  // the part's first line start
  }
  if (starts) {
    text_open_beside(*worker.fields, log, 4096);
    search::LogSearch search(log, *shared.job.needle, worker.buffer(), kBlockBytes);
    PartWalk walk{shared, worker, search, result, name, scan};
    scan_header_lines(scan, item.to, on_header, &walk);
    if (walk.waiting >= 0 && !shared.cancel.load()) weigh(walk, walk.waiting, INT64_MAX);
    if (search.failed() || scan.failed) result.failure = kReadFailed;
    shared.ends_file[k] = scan.ctrl_z ? 1 : 0;
    text_close(*worker.fields);
  }
  text_close(scan);
  close_part(shared, item, log);
}

void work(Shared& shared) {
  Worker worker;
  for (;;) {
    const size_t k = shared.next.fetch_add(1);
    if (k >= shared.items.size() || shared.cancel.load()) return;
    search_part(shared, worker, k);
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.done[k] = 1;
    }
    shared.wake.notify_all();
  }
}

// The parts of every log: a large log in parts of part_bytes (as large as it
// is now: a part past the end of a log that shrinks since finds nothing, the
// last one reads to the end of one that grows), a small one, or one that is
// no regular file, whole.
void plan_parts(Shared& shared, int64_t part_bytes) {
  const std::vector<std::string>& logs = *shared.job.logs;
  shared.items.reserve(logs.size());
  for (size_t i = 0; i < logs.size(); ++i) {
    const long long size = platform::regular_file_size(logs[i].c_str());
    const int64_t parts = part_bytes > 0 && size > 2 * part_bytes ? (size + part_bytes - 1) / part_bytes : 1;
    size_t held = SIZE_MAX;
    if (parts > 1) {
      held = shared.held.size();
      shared.held.emplace_back(new HeldLog);
      shared.held.back()->parts_left = static_cast<int>(parts);
    }
    for (int64_t p = 0; p < parts; ++p) {
      Item item;
      item.log = i;
      item.from = p * part_bytes;
      item.to = p + 1 < parts ? (p + 1) * part_bytes : INT64_MAX;
      item.last_part = p + 1 == parts;
      item.held = held;
      shared.items.push_back(item);
    }
  }
}

}  // namespace

std::vector<std::string> logs_named(const std::vector<const char*>& arguments, std::vector<std::string>& unmatched) {
  std::vector<std::string> logs;
  for (const char* argument : arguments) {
    if (!is_pattern(argument)) {
      logs.emplace_back(argument);
      continue;
    }
    const char* slash = std::strrchr(argument, platform::kDirSeparator);
    const std::string folder = slash != nullptr ? std::string(argument, static_cast<size_t>(slash - argument) + 1) : "";
    platform::DirSearch names;
    if (!names.find_first(argument)) {
      unmatched.emplace_back(argument);
      continue;
    }
    while (const char* name = names.find_next()) logs.push_back(folder + name);
  }
  return logs;
}

bool search_archive(const ArchiveSearch& job) {
  Shared shared(job);
  plan_parts(shared, job.part_bytes);
  const size_t count = shared.items.size();
  shared.results.resize(count);
  shared.done.assign(count, 0);
  shared.ends_file.assign(count, 0);
  int threads = job.threads > 0 ? job.threads : platform::usable_processors();
  if (threads > kMostThreads) threads = kMostThreads;
  if (static_cast<size_t>(threads) > count) threads = static_cast<int>(count);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(shared));

  bool finished = true;
  size_t ended_log = SIZE_MAX;  // a log whose Ctrl-Z came in an earlier part
  for (size_t k = 0; k < count && finished; ++k) {
    const size_t log = shared.items[k].log;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      while (shared.done[k] == 0 && finished) {
        if (job.poll == nullptr) {
          shared.wake.wait(hold);
          continue;
        }
        if (shared.wake.wait_for(hold, kPollEvery, [&] { return shared.done[k] != 0; })) break;
        hold.unlock();
        finished = job.poll(job.context, log);
        hold.lock();
      }
    }
    if (!finished || (job.poll != nullptr && !job.poll(job.context, log))) {
      finished = false;
      break;
    }
    PartResult& result = shared.results[k];
    if (ended_log == log) {
      // Nothing of the log exists after its Ctrl-Z.
      const bool last = result.last_part;
      result = PartResult{};
      result.log = log;
      result.last_part = last;
    } else if (shared.ends_file[k] != 0) {
      ended_log = log;
    }
    if (job.deliver != nullptr && !job.deliver(job.context, result)) finished = false;
    result = PartResult{};  // its memory given back
  }
  shared.cancel.store(true);
  for (std::thread& t : pool) t.join();
  // The logs whose last parts were never searched, the search stopped.
  for (const std::unique_ptr<HeldLog>& held : shared.held) {
    if (held->file != nullptr) text_close(*held->file);
  }
  return finished;
}

}  // namespace archive
