/*
 * Builds a reproducible Shift_JIS conference log in memory, writes it to disk in one go, and
 * supplies the measuring helpers the benchmarks share. write_bench_log works in two passes: it
 * first draws a Plan for each message, then renders the plans through a Writer, because a base
 * note lists comments that come after it. One Random feeds both passes, so adding, dropping or
 * reordering a draw changes all the output after it. ScratchLog wraps that log in a temporary
 * directory, and BestTimes collects benchmark results for a comparison after the run.
 * count_lines_whole and read_floor are two passes over the same block reader.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/texts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The generated log looks like a capture of a busy conference: a login banner,
// then base notes, comments with their marker line (and base notes with the
// link lines of their comments), deleted messages, pager prompts every
// screenful, quoted lines, now and then a line longer than a read, a header
// block closed by a "---" line and a date on the line after the header line.
// A fixed seed makes every run write the same bytes.

namespace {

// Shift_JIS phrases of body text.
const char* const kPhrases[] = {
    "\x83\x82\x83""f\x83\x80\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x95\xB6\x8E\x9A\x97\xF1\x82\xF0\x8C\xA9\x92\xBC\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81""B",
    "\x82q\x82r\x81|\x82Q\x82R\x82Q\x82""b\x82\xCC\x91\xAC\x93x\x82\xCD\x82P\x82X\x82Q\x82O\x82O\x82\xC9\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81""B",
    "\x92\xCA\x90M\x83\x5C\x83t\x83g\x82\xCC\x83\x8D\x83O\x82\xF0\x8E\xE6\x82\xE8\x82\xC8\x82\xAA\x82\xE7\x93\xC7\x82\xF1\x82\xC5\x82\xA2\x82\xDC\x82\xB7\x81""B",
    "\x8A\xBF\x8E\x9A\x83R\x81[\x83h\x82\xCD\x83V\x83t\x83g\x82i\x82h\x82r\x82\xC9\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81""B",
    "\x82""e\x82""d\x82o\x82\xF0\x8AO\x82\xB7\x82\xC6\x83\x81\x83\x82\x83\x8A\x82\xAA\x8B\xF3\x82\xAB\x82\xDC\x82\xB7\x81""B",
    "\x83_\x83""E\x83\x93\x83\x8D\x81[\x83h\x82\xAA\x93r\x92\x86\x82\xC5\x8E~\x82\xDC\x82\xC1\x82\xC4\x82\xB5\x82\xDC\x82\xA2\x82\xDC\x82\xB5\x82\xBD\x81""B",
    "\x82w\x82l\x82n\x82""c\x82""d\x82l\x82\xE6\x82\xE8\x82x\x82l\x82n\x82""c\x82""d\x82l\x82\xCC\x82\xD9\x82\xA4\x82\xAA\x91\xAC\x82\xA2\x82\xC5\x82\xB7\x81""B",
    "\x82X\x82W\x82\xCC\x83Q\x81[\x83\x80\x82\xCD\x82""e\x82l\x89\xB9\x8C\xB9\x82\xAA\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xCB\x81""B",
    "\x83n\x81[\x83h\x83""f\x83""B\x83X\x83N\x82\xCC\x8B\xF3\x82\xAB\x82\xAA\x8F\xAD\x82\xC8\x82\xAD\x82\xC8\x82\xC1\x82\xC4\x82\xAB\x82\xDC\x82\xB5\x82\xBD\x81""B",
    "\x93""d\x98""b\x91\xE3\x82\xCC\x90\xBF\x8B\x81\x8F\x91\x82\xF0\x8C\xA9\x82\xC4\x8B\xC1\x82\xAB\x82\xDC\x82\xB5\x82\xBD\x81i\x8F\xCE\x81j\x81""B",
    "\x83I\x83t\x83\x89\x83""C\x83\x93\x83~\x81[\x83""e\x83""B\x83\x93\x83O\x82\xC9\x8EQ\x89\xC1\x82\xB5\x82\xDC\x82\xB7\x81""B",
    "\x94\xBC\x8Ap\x83J\x83i\x81i\xB1\xB2\xB3\xB4\xB5\x81j\x82\xCD\x89\xBB\x82\xAF\x82\xE9\x82\xB1\x82\xC6\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81""B",
    "\x87@ \x89\xEF\x8B""c\x8E\xBA\x82\xC9\x93\xFC\x82\xE9\x91O\x82\xC9\x83\x8D\x83O\x82\xF0\x8AJ\x8En\x82\xB5\x82\xDC\x82\xB7\x81""B",
    "\x87""A \x96\xA2\x93\xC7\x82\xCC\x94\xAD\x8C\xBE\x82\xF0\x98""A\x91\xB1\x82\xB5\x82\xC4\x93\xC7\x82\xDD\x82\xDC\x82\xB7\x81""B",
    "\x87""B \x93\xC7\x82\xDD\x8FI\x82\xED\x82\xC1\x82\xBD\x82\xE7\x90\xD8\x92""f\x82\xB5\x82\xDC\x82\xB7\x81""B",
    "\x83t\x83\x8D\x83""b\x83s\x81[\x82\xCC\x93\xFC\x82\xEA\x91\xD6\x82\xA6\x82\xAA\x91\xE5\x95\xCF\x82\xC5\x82\xB7\x81""B",
    "\x82`\x82s\x82n\x82j\x82\xCC\x8E\xAB\x8F\x91\x82\xF0\x82""d\x82l\x82r\x82\xC9\x92u\x82\xA2\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81""B",
    "\x90[\x96\xE9\x82\xCC\x8A\x84\x88\xF8\x8E\x9E\x8A\xD4\x91\xD1\x82\xC9\x82\xC2\x82\xC8\x82\xA2\x82\xC5\x82\xA2\x82\xDC\x82\xB7\x81""B",
    "\x83V\x83X\x83I\x83y\x82\xCC\x90X\x89\xBA\x82\xC5\x82\xB7\x81""B",
    "\x82\xE6\x82\xEB\x82\xB5\x82\xAD\x82\xA8\x8A\xE8\x82\xA2\x82\xB5\x82\xDC\x82\xB7\x81""B",
};

const char* const kNames[] = {
    "\x8ER\x93""c\x91\xBE\x98Y",
    "\x97\xE9\x96\xD8\x88\xEA\x98Y",
    "\x8F\xAC\x97\xD1\x8C""b\x8Eq",
    "\x8D\x82\x8B\xB4\x81@\x90\xBD",
    "\x82\xDC\x82\xC2\x82\xE0\x82\xC6",
    "\xB6\xBD\xDE\xD4",
    "\x82\xC9\x82\xB5\x82\xDE\x82\xE7",
    "\xD3\xC3\xDE\xD1\x91\xE5\x8D""D\x82\xAB\x81\x97\x82\xB3\x82\xC6\x82\xA4",
    "\x82""f\x82`\x82l\x82""d\x8D""D\x82\xAB",
    "\x82\xA0\x82\xA8\x82\xAB",
    "\x90X\x89\xBA\x81\x97\x83V\x83X\x83I\x83y",
};

const char* const kTitles[] = {
    "\x82X\x82U\x82O\x82O\x82\x82\x82\x90\x82\x93\x82\xCC\x83\x82\x83""f\x83\x80\x82\xF0\x94\x83\x82\xA2\x82\xDC\x82\xB5\x82\xBD",
    "\x82q\x82r\x81|\x82Q\x82R\x82Q\x82""b\x82\xCC\x91\xAC\x93x\x82\xC9\x82\xC2\x82\xA2\x82\xC4",
    "\x82`\x82s\x82n\x82j\x82\xC6\x82u\x82i\x82""d\x81""A\x82\xC7\x82\xBF\x82\xE7\x82\xAA\x8Eg\x82\xA2\x82\xE2\x82\xB7\x82\xA2\x81H",
    "\x81y\x8EG\x92k\x81z\x82X\x82W\x82\xCC\x83Q\x81[\x83\x80\x81""A\x8D\xC5\x8B\xDF\x82\xC8\x82\xC9\x82\xE2\x82\xC1\x82\xC4\x82\xDC\x82\xB7\x81H",
    "\x81y\x83\x5C\x83t\x83g\x81z\x92\xCA\x90M\x83\x5C\x83t\x83g\x82\xCC\x83}\x83N\x83\x8D\x8B@\x94\x5C",
    "\x81y\x83n\x81[\x83h\x81z\x83n\x81[\x83h\x83""f\x83""B\x83X\x83N\x82\xCC\x91\x9D\x90\xDD",
    "\x81y\x82\xA8\x92m\x82\xE7\x82\xB9\x81z\x83z\x83X\x83g\x82\xCC\x95\xDB\x8E\xE7\x8D\xEC\x8B\xC6",
    "\x82k\x82y\x82g\x83t\x83@\x83""C\x83\x8B\x82\xAA\x89\xF0\x93\x80\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1",
    "\x81y\x8EG\x92k\x81z\x93""d\x98""b\x91\xE3\x82\xCC\x90\xBF\x8B\x81\x8F\x91\x82\xAA\x97\x88\x82\xDC\x82\xB5\x82\xBD",
    "\x82i\x82h\x82r\x82\xC6\x83V\x83t\x83g\x82i\x82h\x82r\x82\xCC\x88\xE1\x82\xA2",
};

//   （掲示板より転載）
constexpr char kReposted[] = "  \x81i\x8C""f\x8E\xA6\x94\xC2\x82\xE6\x82\xE8\x93]\x8D\xDA\x81j";

// Takes the array by reference, so a pointer, whose length is unknown, does not compile. The
// result is an int to suit Random::below.
template <typename T, size_t N>
constexpr int count_of(T (&)[N]) {
  return static_cast<int>(N);
}

// xorshift64*: the same sequence on every platform and library.
class Random {
 public:
  // The seed must not be zero: shifts and xors of zero give zero, and the sequence would stay
  // there.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // The multiplication scrambles the state and the upper 32 bits of the product are returned;
    // the product is not fed back into state_.
    return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Returns 0 to n - 1; n must be positive, since zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

enum class Kind { base, comment, deleted };

// What is decided about a message before any text is written. Links are indices into the plans
// vector, not the printed numbers, which are one higher.
struct Plan {
  Kind kind = Kind::base;
  // Stays -1 except for a comment, where it points to an earlier message of kind base.
  int base = -1;              // index of the base note of a comment
  std::vector<int> comments;  // indices of the comments of a base note
  // Index into kNames and also the source of the PCS number, so a name and its number stay
  // together: author 2 gives 1000 + 2 * 37, PCS01074.
  int author = 0;
  int minutes = 0;            // since the first day of the log
  bool date_below = false;    // the date stands on the line after the header line
  bool header_end = false;    // the header block closes with a "---" line
};

// Holds the whole log until it is written to the file. Its size so far also steers how long the
// remaining bodies become.
class Writer {
 public:
  explicit Writer(size_t reserve) { out_.reserve(reserve); }
  void put(const char* text) { out_.append(text); }
  // For text without a terminating zero, such as the buffer of put_body_line.
  void put(const char* text, size_t n) { out_.append(text, n); }
  void end_line() { out_.append("\r\n", 2); }
  void line(const char* text) {
    put(text);
    end_line();
  }
  size_t size() const { return out_.size(); }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

// The days add up to 365, the same number put_date wraps at, so its month loop stops before it
// runs off the table.
const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// "91/06/02 00:15" for minutes since 91/01/01 00:00 (wrapping after a year).
void put_date(Writer& w, int minutes) {
  // Day of the year from 0. For 218895 minutes it is 152; taking off 31, 28, 31, 30 and 31 leaves
  // month 5 and day 1, printed as 06/02, and the 15 minutes left over give 00:15.
  int day = (minutes / (24 * 60)) % 365;
  int month = 0;
  while (day >= kMonthDays[month]) day -= kMonthDays[month++];
  char buf[24];
  std::snprintf(buf, sizeof buf, "91/%02d/%02d %02d:%02d", month + 1, day + 1, minutes / 60 % 24, minutes % 60);
  w.put(buf);
}

// " -> <0012> 91/05/12 23:45, PCS01234 (山田太郎)" and the like.
void put_reference(Writer& w, const char* arrow, int number, const Plan& p) {
  // number and p belong to the message referred to, not to the one being written. The date is the
  // real one even if that message's own header line shows dashes.
  char head[24];
  std::snprintf(head, sizeof head, " %s <%04d> ", arrow, number);
  w.put(head);
  put_date(w, p.minutes);
  char id[24];
  std::snprintf(id, sizeof id, ", PCS%05d (", 1000 + p.author * 37);
  w.put(id);
  w.put(kNames[p.author]);
  w.line(")");
}

// With date_below set, dashes of the same width as a date hold its place, so the fields after it
// keep their columns; the real date follows on a line of its own.
void put_header(Writer& w, int number, const Plan& p) {
  char head[24];
  std::snprintf(head, sizeof head, "=== <%04d> ", number);
  w.put(head);
  if (p.date_below) {
    w.put("--/--/-- --:--");
  } else {
    put_date(w, p.minutes);
  }
  char id[24];
  std::snprintf(id, sizeof id, ", PCS%05d (", 1000 + p.author * 37);
  w.put(id);
  w.put(kNames[p.author]);
  w.line(")");
  if (p.date_below) {
    w.put(" ");
    put_date(w, p.minutes);
    w.line(kReposted);
  }
}

// One body line of phrases: usually up to 78 bytes, sometimes much longer
// (a paragraph sent without line breaks), sometimes quoted.
void put_body_line(Writer& w, Random& r) {
  // The limit is 40 to 78 bytes, or 120 to 319 for about one line in a hundred. Both stay below
  // the size of buf, which has to grow if the limits do.
  int limit = r.chance(1) ? 120 + r.below(200) : 40 + r.below(39);
  char buf[400];
  size_t n = 0;
  const char* lead = r.chance(10) ? "> " : "  ";
  std::memcpy(buf, lead, 2);
  n = 2;
  do {
    const char* phrase = kPhrases[r.below(count_of(kPhrases))];
    size_t len = std::strlen(phrase);
    // The first phrase goes in whatever its length, so a line is not left with its lead alone.
    // Later phrases are added whole or not at all, which keeps two-byte characters intact.
    if (n > 2 && n + len > static_cast<size_t>(limit)) break;
    std::memcpy(buf + n, phrase, len);
    n += len;
  } while (n < static_cast<size_t>(limit));
  w.put(buf, n);
  w.end_line();
}

// The size is checked before each line, so the body can run past bytes by part of a line, plus the
// closing pager text. With bytes at 0 only that closing text can appear.
void put_body(Writer& w, Random& r, size_t bytes) {
  size_t start = w.size();
  int lines = 0;
  while (w.size() - start < bytes) {
    // The prompt counts as a line too: the first comes after 20 lines, the later ones after 19
    // each.
    if (lines > 0 && lines % 20 == 0) {
      w.put(text::kPagerMore);
      w.line(" (RET)");
    } else if (r.chance(4)) {
      w.end_line();
    } else {
      put_body_line(w, r);
    }
    ++lines;
  }
  if (r.chance(40)) w.line(text::kPagerEnd);
}

void put_banner(Writer& w) {
  w.line("ATZ");
  w.line("OK");
  w.line("ATDT0355551234");
  w.line("CONNECT 9600/V42BIS");
  w.end_line();
  w.line("ID: PCS01000");
  w.line(">> 2");
  w.end_line();
}

}  // namespace

void write_bench_log(const std::string& path, int messages, size_t bytes) {
  Random r(0x5645'4C44'4953'2020ull);
  // Sized up front, so the reference p below stays valid while other plans are changed.
  std::vector<Plan> plans(static_cast<size_t>(messages));
  std::vector<int> bases;
  int minutes = 0;
  for (int i = 0; i < messages; ++i) {
    Plan& p = plans[static_cast<size_t>(i)];
    // Steps of 3 to 242 minutes keep the messages in time order. 2000 messages take at most 484000
    // minutes, less than the 525600 at which put_date wraps.
    minutes += 3 + r.below(240);
    p.minutes = minutes;
    p.author = r.below(count_of(kNames));
    // Of 100 rolls, 3 give a deleted message, 47 a comment and 50 a base note. While there is no
    // base note yet, a comment roll makes one instead.
    int roll = r.below(100);
    if (roll < 3) {
      p.kind = Kind::deleted;
    } else if (roll < 50 && !bases.empty()) {
      p.kind = Kind::comment;
      // Mostly a recent base note, now and then an old one.
      int back = r.chance(80) ? r.below(bases.size() < 8 ? static_cast<int>(bases.size()) : 8)
                              : r.below(static_cast<int>(bases.size()));
      // back counts from the newest base note: with 12 of them, 0 picks bases[11] and 7 picks
      // bases[4].
      p.base = bases[bases.size() - 1 - static_cast<size_t>(back)];
      plans[static_cast<size_t>(p.base)].comments.push_back(i);
    } else {
      p.kind = Kind::base;
      bases.push_back(i);
    }
    p.date_below = r.chance(1);
    p.header_end = p.kind != Kind::deleted && r.chance(1);
  }

  Writer w(bytes + (64u << 10));
  put_banner(w);
  const int first_number = 1;
  for (int i = 0; i < messages; ++i) {
    const Plan& p = plans[static_cast<size_t>(i)];
    put_header(w, first_number + i, p);
    if (p.kind == Kind::comment) put_reference(w, "->", first_number + p.base, plans[static_cast<size_t>(p.base)]);
    // These messages come later in the log, and their dates and authors are known here because
    // planning is finished.
    for (int c : p.comments) put_reference(w, "=>", first_number + c, plans[static_cast<size_t>(c)]);
    if (p.kind == Kind::deleted) {
      // CR LF takes the place of the constant's last byte, so the constant must not be empty.
      w.put(text::kDeletionLine, std::strlen(text::kDeletionLine) - 1);
      w.end_line();
      // A deleted message gets no title or body; what it leaves unused is shared out among the
      // messages after it.
      continue;
    }
    if (p.header_end) {
      w.line("------------------------------------------------------------");
    } else {
      w.put(text::kTitleMarker);
      if (p.kind == Kind::comment) w.put("Re: ");
      // A comment picks its title by the index of its base note, so both get the same one: base 23
      // and its comments use kTitles[3].
      w.line(kTitles[(p.kind == Kind::comment ? p.base : i) % count_of(kTitles)]);
    }
    // What is left shared by the messages still to come, varied from a third
    // to nearly twice the share.
    size_t left = bytes > w.size() ? bytes - w.size() : 0;
    // Worked out afresh for each message, so a body that ran long or short is evened out by the
    // later ones. With 10000 bytes left and 4 messages to come the share is 2500, and the body 750
    // to 4225.
    size_t share = left / static_cast<size_t>(messages - i);
    size_t body = i + 1 == messages ? left : share * static_cast<size_t>(30 + r.below(140)) / 100;
    put_body(w, r, body);
  }

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  size_t written = std::fwrite(w.text().data(), 1, w.size(), f);
  // fclose flushes what is still buffered, so a full disk may show up only here. It stands first
  // in the condition so that the file is closed even after a short write.
  if (std::fclose(f) != 0 || written != w.size()) throw std::runtime_error("cannot write " + path);
}

ScratchLog::ScratchLog(int messages, const char* name) {
  dir_ = (std::filesystem::temp_directory_path() / "veldis-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside dir_ itself, so path_ can be built only after this call.
  if (mkdtemp(dir_.data()) == nullptr) std::abort();
  path_ = dir_ + "/" + name;
  write_bench_log(path_, messages);
}

ScratchLog::~ScratchLog() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do; a failed
  // removal is ignored.
  std::filesystem::remove_all(dir_, ec);
}

size_t ScratchLog::size() const { return static_cast<size_t>(std::filesystem::file_size(path_)); }

void BestTimes::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // Single runs and the median pass, while mean, deviation and the like are left out. When both
    // kinds arrive the median cannot lower the minimum.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
    // Dividing by the run's own unit gives seconds, and the other factor turns them into
    // milliseconds: 2500 microseconds become 2.5.
    double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                benchmark::GetTimeUnitMultiplier(run.time_unit);
    // The key is the bare function name, so runs of one function with different arguments share an
    // entry.
    auto [it, fresh] = best_.emplace(run.run_name.function_name, ms);
    if (!fresh && ms < it->second) it->second = ms;
  }
  // Passes on all runs, the skipped ones included; without this call the console table would stay
  // empty.
  ConsoleReporter::ReportRuns(runs);
}

double BestTimes::best(const std::string& function) const {
  auto it = best_.find(function);
  // No measured time is negative, so callers can test for a value below zero to see that a
  // benchmark was filtered out.
  return it == best_.end() ? -1.0 : it->second;
}

namespace {

// Line feeds in a block, 16 bytes a step, summed per byte lane and folded
// every 255 steps: the whole block is counted, never line by line.
long count_in_block(const unsigned char* p, size_t n) {
  long lines = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i sum = _mm_setzero_si128();
    // A byte lane gains at most one per step, so 255 steps just fit; one more could wrap it to 0
    // and lose 256 lines.
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      // The comparison yields 0xFF, which is -1, in each matching lane, so subtracting it adds
      // one.
      sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf));
    }
    // Adds up the eight lanes of each half. A half reaches at most 8 * 255 = 2040, so reading 16
    // bits of the upper one is enough.
    __m128i wide = _mm_sad_epu8(sum, _mm_setzero_si128());
    lines += _mm_cvtsi128_si32(wide) + _mm_extract_epi16(wide, 4);
  }
#endif
  // Takes the last bytes that do not fill a step, 4 of a 100-byte block, or the whole block
  // without SSE2.
  for (; i < n; ++i) lines += p[i] == '\n';
  return lines;
}

template <typename Pass>
long over_blocks(const std::string& path, Pass pass) {
  // Static, so it is not on the stack, but each pass type has just one: two threads must not run
  // the same pass at once.
  alignas(64) static unsigned char block[64 * 1024];
  int fd = ::open(path.c_str(), O_RDONLY);
  // Distinct from 0, which an empty file gives.
  if (fd < 0) return -1;
  long total = 0;
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) total += pass(block, static_cast<size_t>(got));
  ::close(fd);
  return total;
}

}  // namespace

long count_lines_whole(const std::string& path) { return over_blocks(path, count_in_block); }

long read_floor(const std::string& path) {
  return over_blocks(path, [](const unsigned char* p, size_t n) {
    // Makes the block's address count as used; the bytes are not looked at, so the time is that of
    // the reads.
    benchmark::DoNotOptimize(p);
    return static_cast<long>(n);
  });
}

// Takes a copy because it sorts. For 4, 1, 3, 2 the middle pair is 2 and 3, giving 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t m = values.size() / 2;
  return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

double seconds_of(const std::function<void()>& pass) {
  // The steady clock is not moved by changes to the system time, so the difference cannot be
  // negative.
  auto t0 = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
