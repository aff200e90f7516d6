#include "support/scenario.h"

#include <iconv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/program.h"
#include "app/progress_screen.h"
#include "log/scan_log.h"

namespace testing_support {

namespace {
std::string convert(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Four bytes per input byte are enough: the widest growth is a one-byte half-width katakana
  // becoming three bytes of UTF-8.
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      // A byte that does not convert is shown as '?', so tests can still
      // show what they got.
      *op++ = '?';
      --ol;
      ++ip;
      --il;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}
}  // namespace

std::string sjis(const std::string& utf8_text) { return convert(utf8_text, "CP932", "UTF-8"); }
std::string utf8(const std::string& sjis_text) { return convert(sjis_text, "UTF-8", "CP932"); }

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veldis-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp needs a zero-terminated buffer it can write to, as it replaces the X's in place.
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string p = file(name);
  // The stream is closed on return, so the bytes are written out before the caller opens the path.
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  return p;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime work out whether summer time applies on that date.
  t.tm_isdst = -1;
  return static_cast<long>(std::mktime(&t));
}

bool set_mtime(const std::string& path, long when) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

Scenario::Scenario(int text_rows) : console_(text_rows), view_(new LogView()) {
  platform::set_console(&console_);
  if (!allocate_index_arrays(*view_) || !allocate_line_buffers(*view_)) throw std::runtime_error("out of memory");
  view_->lines_per_page = static_cast<int16_t>(console_.rows() - 2);
  get_fkeys(saved_fkeys);
  set_fkeys(program_fkeys());
  std::snprintf(view_->temp_path, sizeof view_->temp_path, "veldis.$$$");
}

Scenario::~Scenario() {
  text_close(view_->log);
  platform::set_console(nullptr);
}

bool Scenario::open(const std::string& path) {
  std::snprintf(view_->log_path, sizeof view_->log_path, "%s", path.c_str());
  return text_open(view_->log, path.c_str());
}

int Scenario::open_and_scan(const std::string& path) {
  if (!open(path)) return -1;
  int n = scan_log(*view_);
  // These are last indices, not counts: 3 messages give 2, and a count of 0 gives -1.
  view_->last_index = view_->all_last_index = static_cast<int16_t>(n - 1);
  view_->cur_page = view_->cur_row = view_->history_depth = 0;
  set_filtered(*view_, 0);
  return n;
}

std::string Scenario::row(int r) const { return utf8(console_.row_bytes(r)); }

std::string Scenario::dump() const {
  std::string out;
  for (int r = 1; r <= console_.rows(); ++r) {
    char head[8];
    std::snprintf(head, sizeof head, "%2d|", r);
    out += head + row(r) + "\n";
  }
  return out;
}

std::string log_text(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) {
    char head[32];
    std::snprintf(head, sizeof head, "=== <%04d> ", m.number);
    out += head + m.date + ", " + m.id + " (" + m.name + ")\n";
    for (const std::string& h : m.header) out += h + "\n";
    // A deleted message has the notice in place of its title line; body lines, if given, still
    // follow.
    if (m.deleted) {
      out += "※著者が消去しました\n";
    } else {
      out += "標題: " + m.title + "\n";
    }
    for (const std::string& b : m.body) out += b + "\n";
  }
  return out;
}

std::string log_bytes(const std::vector<Message>& messages) { return crlf(sjis(log_text(messages))); }

int scan_on_progress_screen(LogView& view, int (*scan)(LogView&, const ScanWatch&)) {
  ProgressScreen screen{view};
  show_progress_screen(screen);
  return scan(view, progress_watch(screen));
}

}  // namespace testing_support
