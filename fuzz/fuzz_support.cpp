#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/keys.h"

namespace {

char work_dir[64];
int work_fd = -1;

// The files a target writes beside the log (index caches) and the directory
// they live in go when the process ends.
void remove_work_dir() {
  if (work_dir[0] == 0) return;
  if (DIR* d = opendir(work_dir)) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
  }
  rmdir(work_dir);
}

// A directory of its own in memory (tmpfs), when the system has one: the
// caches written there cost no disk write, and no wait on one.
void make_memory_dir() {
  std::snprintf(work_dir, sizeof work_dir, "/dev/shm/veldis-fuzz-XXXXXX");
  if (mkdtemp(work_dir) == nullptr) {
    // The name is emptied and work_fd stays -1, so InWorkDir does nothing and the current
    // directory is kept.
    work_dir[0] = 0;
    return;
  }
  work_fd = open(work_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::atexit(remove_work_dir);
}

}  // namespace

InWorkDir::InWorkDir() {
  if (work_fd < 0) return;
  old_fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // When the change fails, old_fd_ goes back to -1, so the destructor neither changes directory
  // nor closes the descriptor again.
  if (old_fd_ >= 0 && fchdir(work_fd) != 0) {
    close(old_fd_);
    old_fd_ = -1;
  }
}

InWorkDir::~InWorkDir() {
  if (old_fd_ < 0) return;
  if (fchdir(old_fd_) != 0) std::abort();  // libFuzzer's own paths may be relative
  close(old_fd_);
}

FuzzWorld::FuzzWorld() : view(new LogView()) {
  make_memory_dir();
  platform::set_console(&console);
  if (!allocate_index_arrays(*view) || !allocate_line_buffers(*view)) std::abort();
  view->lines_per_page = static_cast<int16_t>(console.rows() - 2);
}

FuzzWorld& fuzz_world() {
  static FuzzWorld world;
  return world;
}

namespace {

int fuzz_fd() {
  static int fd = memfd_create("veldis-fuzz", 0);
  if (fd < 0) std::abort();
  return fd;
}

const KeyWord kViewKeys[32] = {
    keys::up, keys::down, keys::left, keys::right,
    keys::roll_up, keys::roll_down, keys::space, keys::enter,
    keys::fkey(1), keys::fkey(2), keys::fkey(3), keys::fkey(4),
    keys::esc, keys::letter('m'), keys::letter('n'), keys::letter('b'),
    keys::letter('c'), keys::letter('a'), keys::letter('i'), key_word(scan::esc),  // ESC by its scan code alone
    keys::down, keys::letter('t'), keys::space, keys::space,  // DOWN, the thread order, SPACE again: the
    keys::enter, keys::enter, keys::up, keys::roll_up,  // common walks get more of the byte values
    keys::fkey(1), keys::fkey(2), keys::letter('q'), keys::unknown,
};
constexpr int kLate = 1 << 30;  // polls before a scripted key shows up
constexpr int kHeights[] = {7, 24, 4, 12, 41, 5, 16};

}  // namespace

void rewrite_fuzz_file(const uint8_t* data, size_t size) {
  int fd = fuzz_fd();
  // Cut to nothing first, or a shorter input would keep the tail of the one before. pwrite takes
  // its position from off, not from the descriptor.
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t off = 0;
  while (off < size) {
    ssize_t n = pwrite(fd, data + off, size - off, static_cast<off_t>(off));
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
}

std::string fuzz_file(const uint8_t* data, size_t size) {
  rewrite_fuzz_file(data, size);
  char path[64];
  // Opening this path gives a descriptor with its own position, starting at 0, on the same memory
  // file.
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fuzz_fd());
  return path;
}

ViewConsole& console_of_height(LogView& view, size_t choice) {
  static ViewConsole* consoles[std::size(kHeights)] = {};
  size_t k = choice % std::size(kHeights);
  if (consoles[k] == nullptr) consoles[k] = new ViewConsole(kHeights[k]);
  ViewConsole& c = *consoles[k];
  platform::set_console(&c);
  view.lines_per_page = static_cast<int16_t>(kHeights[k] - 2);
  c.before_read = nullptr;
  c.reads = 0;
  return c;
}

void start_view_input(LogView& view, uint8_t flags, const uint8_t* log, size_t log_size) {
  view.last_index = view.all_last_index = 0;
  view.cur_page = view.cur_row = 0;
  view.history_depth = 0;
  set_filtered(view, 0);
  view.thread_order = 0;
  view.settings = Settings{};
  view.settings.page = (flags & 0x80) != 0;
  view.settings.cursor = (flags & 0x40) != 0;
  view.settings.chapter = (flags & 0x20) != 0;
  view.settings.author = (flags & 0x10) != 0;
  std::string path = fuzz_file(log, log_size);
  std::snprintf(view.file_spec, sizeof view.file_spec, "%s", path.c_str());
  std::snprintf(view.log_path, sizeof view.log_path, "%s", path.c_str());
  view.reopen = 0;
}

void push_view_keys(platform::MemoryConsole& console, const uint8_t* keys, size_t n) {
  // The top two bits are ignored: 0x2D and 0x6D both pick entry 13, the letter m, with SHIFT held.
  for (size_t k = 0; k < n; ++k) console.push_key(kViewKeys[keys[k] & 31], (keys[k] & 0x20) != 0, kLate);
}

// The consoles are reused, so a key left unread here would reach a later input of the same height.
void drain_keys(platform::MemoryConsole& console) {
  while (console.keys_left() > 0) console.read_key();
}

void check_view(const LogView& view, const platform::MemoryConsole& console, const char* target) {
  const char* what = nullptr;
  if (view.all_last_index < -1 || view.all_last_index >= kMaxEntries) what = "all_last_index out of range";
  if (view.last_index < -1 || view.last_index > view.all_last_index) what = "last_index out of range";
  if (view.history_depth < 0 || view.history_depth > kHistoryMax) what = "history_depth out of range";
  for (int d = 1; d <= view.history_depth && what == nullptr; ++d) {
    if (view.history[d] < 0 || view.history[d] > view.all_last_index) what = "history entry out of range";
  }
  for (int i = 0; i <= view.last_index && view.thread_order == 1 && what == nullptr; ++i) {
    if (view.thread_depths[i] < 0 || view.thread_depths[i] > i) what = "a thread depth out of range";
  }
  const platform::Screen& screen = console.screen();
  if (screen.row < 0 || screen.row >= screen.rows || screen.col < 0 || screen.col >= platform::kColumns)
    what = "console position outside the grid";
  if (what == nullptr) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  __builtin_trap();
}
