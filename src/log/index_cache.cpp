#include "log/index_cache.h"

#include <cstdint>
#include <cstring>

#include "frame/log_view.h"
#include "log/log_format.h"
#include "log/scan_log.h"
#include "platform/system_services.h"
#include "platform/replace_file.h"
#include "platform/read_many.h"
#include "platform/text_stream.h"

// The cache is a DOS text file:
//   line 1   the log's path as it was opened
//   line 2   "%02d %02d %02d %02d %02d": year-1980, month, day, hour, minute
//   line 3   "%d": the index of the last entry
//   then one "%04d %08ld " record (number, offset) per entry, no line breaks.
// A cache is used only when its path and stamp fit the log and every entry
// still points at the header line it was taken from; otherwise the log is
// scanned and nothing of the cache is kept.

namespace {

constexpr char kSuffix[] = ".IDX";

// Entries as read from the cache, held here until the whole cache has passed:
// the index itself changes only when the cache is used.
int32_t cached_offsets[kMaxEntries];
int16_t cached_numbers[kMaxEntries];

TextStream cache_stream;
TextWriter cache_writer;

// The cache file byte by byte, through a window of line pieces.
class CacheReader {
 public:
  explicit CacheReader(TextStream& stream) : stream_(stream) {}

  // The next byte, or -1 at the end of the file.
  int next() {
    if (pos_ == len_) {
      len_ = text_read(stream_, window_, kWindow);
      pos_ = 0;
      if (len_ == 0) return -1;
    }
    return static_cast<unsigned char>(window_[pos_++]);
  }

  // The first line without its line feed; false when it is longer than
  // max_bytes or the file ends before its line feed.
  bool line(char* out, int max_bytes) {
    int n = 0;
    for (;;) {
      int b = next();
      if (b < 0) return false;
      if (b == '\n') break;
      if (n == max_bytes) return false;
      out[n++] = static_cast<char>(b);
    }
    out[n] = 0;
    return true;
  }

  // One entry's record as the cache is written ("%04d %08ld ": four digits, a
  // blank, eight digits, a blank), read at once where the window holds it
  // whole; anything else is read field by field, as number() reads it.
  bool record(int64_t& number, int64_t& offset) {
    if (len_ - pos_ >= 14) {
      const auto* p = reinterpret_cast<const unsigned char*>(window_ + pos_);
      unsigned not_digit = 0;
      int64_t n = 0;
      int64_t o = 0;
      for (int i = 0; i < 4; ++i) {
        const unsigned d = p[i] - unsigned{'0'};
        not_digit |= static_cast<unsigned>(d > 9);
        n = n * 10 + d;
      }
      for (int i = 5; i < 13; ++i) {
        const unsigned d = p[i] - unsigned{'0'};
        not_digit |= static_cast<unsigned>(d > 9);
        o = o * 10 + d;
      }
      if (not_digit == 0 && p[4] == ' ' && (p[13] == ' ' || p[13] == '\t' || p[13] == '\n')) {
        pos_ += 14;
        number = n;
        offset = o;
        return true;
      }
    }
    return this->number(INT16_MIN, INT16_MAX, number) && this->number(0, INT32_MAX, offset);
  }

  // A decimal number, whole: blanks, tabs and line breaks in front skipped, an
  // optional sign, at least one digit, then a blank, a line break or the end.
  // False for anything else, and for a value outside [low, high].
  bool number(int64_t low, int64_t high, int64_t& value) {
    int b = next();
    while (b == ' ' || b == '\t' || b == '\n') b = next();
    bool negative = false;
    if (b == '-' || b == '+') {
      negative = b == '-';
      b = next();
    }
    int digits = 0;
    int64_t v = 0;
    while (b >= '0' && b <= '9') {
      if (v > 100000000000LL) return false;  // far beyond any field of the file
      v = v * 10 + (b - '0');
      ++digits;
      b = next();
    }
    if (digits == 0 || !(b == ' ' || b == '\t' || b == '\n' || b < 0)) return false;
    value = negative ? -v : v;
    return value >= low && value <= high;
  }

 private:
  static constexpr int kWindow = 4096;
  TextStream& stream_;
  char window_[kWindow + 1];
  int pos_ = 0;
  int len_ = 0;
};

void lower_ascii(const char* in, char* out) {
  for (; *in != 0; ++in, ++out) *out = (*in >= 'A' && *in <= 'Z') ? static_cast<char>(*in - 'A' + 'a') : *in;
  *out = 0;
}

// The cache's first line names this log: it contains log_path, letter case aside.
bool names_log(const char* first_line, const char* log_path) {
  static char line[kPathBytes];
  static char path[kPathBytes];
  lower_ascii(first_line, line);
  lower_ascii(log_path, path);
  return find_plain(line, path) != nullptr;
}

// The stamp test: month, day, hour and minute as the log has them. The year
// is read but not compared, and seconds are not stored.
bool stamp_fits(const int64_t fields[5], DosStamp stamp) {
  int month = (stamp.date >> 5) & 0x0F;
  int day = stamp.date & 0x1F;
  int hour = stamp.time >> 11;
  int minute = (stamp.time >> 5) & 0x3F;
  return fields[1] == month && fields[2] == day && fields[3] == hour && fields[4] == minute;
}

// Reads the cache into the holding arrays; the number of entries, or 0 when the
// cache is not for this log or is damaged.
int read_cache(TextStream& file, const LogView& view) {
  CacheReader in(file);
  static char first_line[kPathBytes];
  if (!in.line(first_line, kPathBytes - 1) || !names_log(first_line, view.log_path)) return 0;
  int64_t fields[5];
  for (int64_t& f : fields) {
    if (!in.number(INT32_MIN, INT32_MAX, f)) return 0;
  }
  if (!stamp_fits(fields, view.log_stamp)) return 0;
  int64_t last;
  if (!in.number(0, kMaxEntries - 1, last)) return 0;
  for (int i = 0; i <= last; ++i) {
    int64_t number;
    int64_t offset;
    if (!in.record(number, offset)) return 0;
    cached_numbers[i] = static_cast<int16_t>(number);
    cached_offsets[i] = static_cast<int32_t>(offset);
  }
  return static_cast<int>(last) + 1;
}

// The scan's piece at the start of raw[0, n), as the reader would return it:
// carriage returns dropped, up to and including a line feed, at most 81
// bytes, ended by a Ctrl-Z. False when the bytes read do not settle it (they
// ran out while the file goes on).
bool piece_from_raw(const unsigned char* raw, size_t n, bool more, char* piece) {
  // The usual line starts, taken as they are: a line feed (or CR LF) with no
  // other carriage return and no Ctrl-Z in front, or 81 bytes without any.
  const size_t span = n < 81 ? n : 81;
  const auto* cr = static_cast<const unsigned char*>(std::memchr(raw, '\r', span));
  const size_t plain = cr != nullptr ? static_cast<size_t>(cr - raw) : span;
  const auto* lf = static_cast<const unsigned char*>(std::memchr(raw, '\n', plain));
  const size_t before_end = lf != nullptr ? static_cast<size_t>(lf - raw) + 1 : plain;
  if (std::memchr(raw, 0x1A, before_end) == nullptr) {
    if (lf != nullptr || cr == nullptr) {
      if (lf == nullptr && span < 81 && more) return false;
      std::memcpy(piece, raw, before_end);
      piece[before_end] = 0;
      return true;
    }
    if (plain + 1 < n && raw[plain + 1] == '\n') {
      std::memcpy(piece, raw, plain);
      piece[plain] = '\n';
      piece[plain + 1] = 0;
      return true;
    }
  }
  size_t stored = 0;
  for (size_t i = 0; stored < 81; ++i) {
    if (i == n) {
      if (more) return false;
      break;
    }
    unsigned char b = raw[i];
    if (b == '\r') continue;
    if (b == 0x1A) break;
    piece[stored++] = static_cast<char>(b);
    if (b == '\n') break;
  }
  piece[stored] = 0;
  return true;
}

// The byte before each entry's line and the line's first 81: a read of at
// most 82 bytes for each, taken in batches.
constexpr size_t kCheckBytes = 82;
constexpr int kCheckBatch = 256;
// What the page builder reads first through the log's stream after its seek
// to an entry (the stream's first read after a seek). The batch that checks
// the entries of the page the list opens on also reads the last byte of it,
// so that the pages of the file the page builder then reads are in the page
// cache already, brought in side by side with the checks instead of one
// after another.
constexpr int64_t kPageBuilderRead = 4096;

ReadPart check_parts[2 * kCheckBatch];
int check_entry[kCheckBatch];
unsigned char check_raw[kCheckBatch][kCheckBytes];
unsigned char touched[kCheckBatch];

// A run of entries, first … end - 1.
struct EntryRun {
  int first = 0;
  int end = 0;
};

// Whether the entry at offset, whose first bytes (and the byte before) are
// raw[0, got) as read, starts a header line of the log carrying number.
bool entry_fits_log(TextStream& log, int32_t offset, int16_t number, const unsigned char* raw, long got) {
  char piece[82];
  size_t before = offset == 0 ? 0 : 1;
  // A read of the whole 82 bytes for an entry at offset 0 is one byte more
  // than its line's 81: only those are looked at.
  if (before == 0 && got > 81) got = 81;
  if (got <= static_cast<long>(before)) return false;
  if (before == 1 && raw[0] != '\n') return false;
  size_t n = static_cast<size_t>(got) - before;
  if (!piece_from_raw(raw + before, n, n == 81, piece)) {
    // Carriage returns inside the line: read it as the scan does.
    if (!text_seek(log, offset) || text_read(log, piece, 81) == 0) return false;
  }
  if (piece[0] == 0 || !is_header_line(piece)) return false;
  return number_at_sixth_byte(piece) == number;
}

// The entries of the runs (offsets already known to rise) each at the start
// of a header line of the log that carries its number. The reads of those of
// shown also bring in what the page builder reads of them. A first screen
// waits for them: for_screen reads what the page cache holds at once and asks
// the disk for the rest all together, about one wait for all.
bool entries_fit_log(TextStream& log, const int32_t* offsets, const int16_t* numbers, const EntryRun* runs,
                     int run_count, EntryRun shown, bool for_screen) {
  ManyReads reads;
  struct Done {
    ManyReads& m;
    ~Done() { many_reads_end(m); }
  } done{reads};
  const int64_t log_size = shown.first < shown.end ? text_size(log) : 0;
  int run = 0;
  int next = run_count > 0 ? runs[0].first : 0;
  for (;;) {
    // The next batch: up to kCheckBatch entries, each with a check read, and
    // after them the extra reads of those shown.
    int entries = 0;
    while (entries < kCheckBatch && run < run_count) {
      if (next >= runs[run].end) {
        if (++run < run_count) next = runs[run].first;
        continue;
      }
      check_entry[entries++] = next++;
    }
    if (entries == 0) return true;
    size_t parts = 0;
    for (int k = 0; k < entries; ++k) {
      const int32_t offset = offsets[check_entry[k]];
      check_parts[parts++] = ReadPart{offset == 0 ? 0 : offset - 1, check_raw[k], kCheckBytes, 0};
    }
    for (int k = 0; k < entries; ++k) {
      const int i = check_entry[k];
      const int64_t last_byte = offsets[i] + kPageBuilderRead - 1;
      if (i >= shown.first && i < shown.end && last_byte < log_size) {
        check_parts[parts++] = ReadPart{last_byte, &touched[k], 1, 0};
      }
    }
    if (for_screen) {
      text_read_parts_cached_first(reads, log, check_parts, parts);
    } else {
      text_read_parts(reads, log, check_parts, parts);
    }
    for (int k = 0; k < entries; ++k) {
      const int i = check_entry[k];
      if (!entry_fits_log(log, offsets[i], numbers[i], check_raw[k], check_parts[k].got)) return false;
    }
  }
}

// No header line after the entry at last: the rest of the log, looked at as
// the scan looks at it.
bool nothing_follows(LogView& view, int32_t last, const ScanWatch& watch) {
  char piece[82];
  if (!text_seek(view.log, last)) return false;
  int got = text_read(view.log, piece, 81);
  if (got == 0) return false;
  return header_line_follows(view, piece[got - 1] != '\n', watch) != TailCheck::header;
}

// The minute stamp cannot tell a log saved again within the same minute, so
// the entries are checked against the log itself: the offsets must rise, each
// must start a line, that line must be a header line with the stored number,
// and when the cache is not full no header line may follow the last entry. A
// log shifted by a byte fails the line-start test: "=== <0101>" read one byte
// late is a header line numbered 101 as well. Entries first_left …
// end_left - 1 are left for later, and with tail_later so is what follows
// the last entry: a shift after the page shown is found by check_index_rest,
// with the first screen up and before any key is read. The entries of shown
// are those the first screen shows, read for its page builder too.
//
// What follows the last entry is looked at as the scan looks at the log, and
// the watch can stop that look as it stops a scan. A stopped look leaves the
// cache standing: each of its entries is a header line of the log, as each
// entry of a scan stopped by ESC is, and like that scan's index it may lack
// messages after its last one. (Refusing it instead would scan the log under
// the progress screen with the ESC still waiting, which stops that scan at
// once and, with the save setting, writes its index of one entry over the
// cache.)
bool cache_fits_log(LogView& view, int count, int first_left, int end_left, bool tail_later, EntryRun shown,
                    const ScanWatch& watch) {
  int32_t previous = -1;
  for (int i = 0; i < count; ++i) {
    if (cached_offsets[i] <= previous) return false;
    previous = cached_offsets[i];
  }
  const EntryRun runs[] = {{0, first_left}, {end_left, count}};
  if (!entries_fit_log(view.log, cached_offsets, cached_numbers, runs, 2, shown, shown.first < shown.end)) return false;
  return count == kMaxEntries || tail_later || nothing_follows(view, previous, watch);
}

// The cache read, checked and taken into the index. With page_entries 0 (or
// less) every entry is checked; otherwise only those of the page the list
// opens on (its first, or its last with the page setting), and the others
// are noted in the view for check_index_rest.
int16_t take_index_file(LogView& view, int page_entries, const ScanWatch& watch) {
  view.unchecked_first = view.unchecked_end = 0;
  view.unchecked_tail = false;
  char name[kPathBytes];
  index_file_name(view.log_path, name, sizeof name);
  if (name[0] == 0 || !text_is_open(view.log) || !text_open(cache_stream, name)) return 1;
  // A log whose own name is its cache's (CONF.IDX) is never read as one.
  if (text_same_file(cache_stream, view.log)) {
    text_close(cache_stream);
    return 1;
  }
  int count = read_cache(cache_stream, view);
  text_close(cache_stream);
  if (count == 0) return 1;
  int first_left = 0;
  int end_left = 0;
  EntryRun shown;
  if (page_entries > 0) {
    // The page the list opens on: its first, or its last with the page setting.
    const int last_page = (count - 1) / page_entries * page_entries;
    shown.first = view.settings.page == 1 ? last_page : 0;
    shown.end = shown.first + page_entries < count ? shown.first + page_entries : count;
    first_left = shown.first == 0 ? shown.end : 0;
    end_left = shown.first == 0 ? count : shown.first;
    if (first_left >= end_left) first_left = end_left = 0;
  }
  const bool tail_later = page_entries > 0 && count < kMaxEntries;
  bool fits = cache_fits_log(view, count, first_left, end_left, tail_later, shown, watch);
  text_seek(view.log, 0);
  if (!fits) return 1;
  for (int i = 0; i < count; ++i) {
    view.offsets[i] = view.all_offsets[i] = cached_offsets[i];
    view.numbers[i] = view.all_numbers[i] = cached_numbers[i];
  }
  view.last_index = view.all_last_index = static_cast<int16_t>(count - 1);
  view.unchecked_first = static_cast<int16_t>(first_left);
  view.unchecked_end = static_cast<int16_t>(end_left);
  view.unchecked_tail = tail_later;
  return 0;
}

}  // namespace

void index_file_name(const char* log_path, char* out, unsigned size) {
  if (size == 0) return;
  out[0] = 0;
  const char* base = std::strrchr(log_path, platform::kDirSeparator);
  base = base != nullptr ? base + 1 : log_path;
  size_t n = std::strcspn(base, ".");
  if (n + sizeof kSuffix > size) return;
  std::memcpy(out, base, n);
  std::memcpy(out + n, kSuffix, sizeof kSuffix);
}

int16_t read_index_file(LogView& view) { return take_index_file(view, 0, ScanWatch{}); }

int16_t read_index_file_for_screen(LogView& view, int page_entries, const ScanWatch& watch) {
  return take_index_file(view, page_entries, watch);
}

bool index_left_to_check(const LogView& view) {
  return view.unchecked_first < view.unchecked_end || view.unchecked_tail || view.unchecked_index_end;
}

bool check_index_rest(LogView& view, const ScanWatch& watch) {
  const EntryRun left{view.unchecked_first, view.unchecked_end};
  const bool tail = view.unchecked_tail;
  const bool index_end = view.unchecked_index_end;
  view.unchecked_first = view.unchecked_end = 0;
  view.unchecked_tail = false;
  view.unchecked_index_end = false;
  if (left.first >= left.end && !tail) {
    if (index_end) view.index_end = index_end_of(view, view.all_last_index + 1);
    return true;
  }
  // The entries first: a batch, where what follows the last entry may be a
  // long message read to its end.
  bool fits = entries_fit_log(view.log, view.all_offsets, view.all_numbers, &left, 1, EntryRun{}, false);
  if (fits && tail && view.all_last_index >= 0) fits = nothing_follows(view, view.all_offsets[view.all_last_index], watch);
  if (fits && index_end) view.index_end = index_end_of(view, view.all_last_index + 1);
  text_seek(view.log, 0);
  return fits;
}

// Written under a temporary name and renamed into place, so that a crash or a
// full disk leaves the old cache or none, never a cut one.
void write_index_file(LogView& view) {
  int last = view.all_last_index;
  // The log must be open to be told apart from the cache's names.
  if (last < 0 || last >= kMaxEntries || !text_is_open(view.log)) return;
  char name[kPathBytes];
  index_file_name(view.log_path, name, sizeof name);
  char temp[kPathBytes + 32];
  if (name[0] == 0 || !platform::temp_name_beside(name, temp, sizeof temp)) return;
  // Never over the log itself: a log named like its cache (CONF.IDX), or a
  // link to it there, or a log named like the file written first (which an
  // old one of that name would be deleted as). Skipped without a word.
  if (text_is_at(view.log, name) || text_is_at(view.log, temp)) return;
  if (!writer_open(cache_writer, temp, WriteMode::exclusive)) {
    // Left by an earlier run that had this process id and did not finish.
    platform::delete_file(temp);
    if (!writer_open(cache_writer, temp, WriteMode::exclusive)) return;
  }
  const DosStamp stamp = view.log_stamp;
  writer_puts(cache_writer, view.log_path);
  writer_puts(cache_writer, "\n");
  writer_printf(cache_writer, "%02d %02d %02d %02d %02d\n", stamp.date >> 9, (stamp.date >> 5) & 0x0F,
                stamp.date & 0x1F, stamp.time >> 11, (stamp.time >> 5) & 0x3F);
  writer_printf(cache_writer, "%d\n", last);
  for (int i = 0; i <= last; ++i) {
    writer_printf(cache_writer, "%04d %08ld ", view.all_numbers[i], static_cast<long>(view.all_offsets[i]));
  }
  if (!writer_close(cache_writer) || !platform::replace_with(temp, name)) platform::delete_file(temp);
}
