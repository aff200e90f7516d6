// The program entry on the in-memory console: the command line, the fatal
// messages with their exit codes, the log's directory made current, and the
// console given back as the user had it.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "frame/texts.h"
#include "support/memory_console.h"
#include "support/scenario.h"

namespace {

namespace fs = std::filesystem;
using testing_support::key;
using testing_support::log_bytes;
using testing_support::Message;
using testing_support::TempDir;

// Each label is five characters with its blanks, because SetUp copies exactly five bytes per key
// and the comparisons are made on the whole text: "dir  " with the blanks missing would not be
// equal.
const char* const kUserLabels[10] = {"dir  ", "copy ", "type ", "del  ", "ren  ",
                                     "cls  ", "ver  ", "date ", "time ", "exit "};

std::vector<Message> three_messages() {
  std::vector<Message> out(3);
  for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)].number = i + 1;
  return out;
}

// UTF-8 text in EUC-JP.
std::string euc_jp(const std::string& utf8) {
  iconv_t cd = iconv_open("EUC-JP", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* to = out.data();
  size_t to_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &to, &to_left), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - to_left);
  return out;
}

// The function-key labels of the user's shell, which the program must give
// back as it found them.
void give_user_labels(platform::MemoryConsole& console) {
  uint8_t table[kFkeyTableBytes] = {};
  for (int n = 0; n < 10; ++n) std::memcpy(table + n * kFkeyEntryBytes, kUserLabels[n], 5);
  console.set_fkeys(table);
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    start_dir_ = fs::current_path();
    keep_env("XDG_CONFIG_HOME");
    keep_env("HOME");
    // No configuration of the user's leaks into the runs.
    setenv("XDG_CONFIG_HOME", dir_.file("xdg").c_str(), 1);
    setenv("HOME", dir_.file("home").c_str(), 1);
    platform::set_console(&console_);
    give_user_labels(console_);
    fs::create_directories(dir_.file("sub"));
    log_ = dir_.write("sub/a.log", log_bytes(three_messages()));
    root_ = fs::canonical(dir_.path());
  }
  void TearDown() override {
    fs::current_path(start_dir_);
    platform::set_console(nullptr);
    for (auto& [name, value] : env_) {
      if (value.second) {
        setenv(name.c_str(), value.first.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void keep_env(const char* name) {
    const char* v = std::getenv(name);
    env_.push_back({name, {v != nullptr ? v : "", v != nullptr}});
  }

  // Calls the entry as the system would, with writable strings and a null pointer after the last
  // one. {"veldis", "a.log"} gives a count of 2 and three pointers. The pointers are taken only
  // once copies is complete, so they stay valid for the call.
  int run(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    return program_entry(static_cast<int>(copies.size()), argv.data());
  }

  void expect_console_given_back(const char* what) {
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(console_.fkey_label(n), kUserLabels[n - 1]) << what << ": f" << n;
    EXPECT_TRUE(console_.cursor_visible()) << what;
  }

  static std::string banner_and(const char* message) { return std::string(text::kBanner) + message; }

  TempDir dir_;
  platform::MemoryConsole console_{23};
  std::string log_;
  fs::path root_;
  fs::path start_dir_;
  // The variable's name, then its old value and whether it was set at all.
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> env_;
};

TEST_F(Frame, NoArgumentPrintsTheUsage) {
  // Set to a known directory so that the last check can show that a run without an argument did
  // not move it.
  fs::current_path(root_);
  EXPECT_EQ(run({"veldis"}), 1);
  EXPECT_EQ(console_.reported(), banner_and(text::kUsageMessage));
  // The console was never taken: the user's labels and cursor as they were.
  expect_console_given_back("usage");
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(Frame, HelpAndVersionEndAtOnce) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"veldis", "--help"}), 0);
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_NE(help.find("--version"), std::string::npos) << help;
  EXPECT_NE(help.find("veldis"), std::string::npos) << help;

  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"veldis", "--version"}), 0);
  std::string version = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can only match at position 0, so this tests for a prefix.
  EXPECT_EQ(version.rfind("veldis ", 0), 0u) << version;
  EXPECT_EQ(version.back(), '\n');

  EXPECT_EQ(console_.reported(), "");
  expect_console_given_back("help");
}

// Options in GNU style: -h and -V stand for --help and --version, the first
// of them (or of a wrong option) decides wherever it stands; a wrong option
// ends with 2 and two lines on the error stream, the console never taken
// (the screen, the labels, the cursor and the directory as they were).
TEST_F(Frame, OptionsAndWrongOptions) {
  const std::string usage = "Usage: veldis [OPTION]... FILE\n";
  const std::string version = std::string("veldis ") + VELDIS_VERSION + "\n";
  const std::string try_help = "Try 'veldis --help'.\n";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out_start;  // the start of standard output
    std::string reported;   // the whole error stream
  };
  const std::vector<Case> cases = {
      {{"veldis", "-h"}, 0, usage, ""},
      {{"veldis", "-V"}, 0, version, ""},
      {{"veldis", "sub/a.log", "-V"}, 0, version, ""},
      {{"veldis", "--help", "--bogus"}, 0, usage, ""},
      {{"veldis", "-hx"}, 0, usage, ""},
      {{"veldis", "-Vh"}, 0, version, ""},
      {{"veldis", "--bogus"}, 2, "", "veldis: unrecognized option '--bogus'\n" + try_help},
      {{"veldis", "--bogus", "--help"}, 2, "", "veldis: unrecognized option '--bogus'\n" + try_help},
      {{"veldis", "sub/a.log", "--bogus"}, 2, "", "veldis: unrecognized option '--bogus'\n" + try_help},
      {{"veldis", "--help=all"}, 2, "", "veldis: unrecognized option '--help=all'\n" + try_help},
      {{"veldis", "--Help"}, 2, "", "veldis: unrecognized option '--Help'\n" + try_help},
      {{"veldis", "-x"}, 2, "", "veldis: invalid option -- 'x'\n" + try_help},
      {{"veldis", "-xh"}, 2, "", "veldis: invalid option -- 'x'\n" + try_help},
      {{"veldis", "-"}, 2, "",
       "veldis: a log cannot be read from standard input ('-'); a file named '-' opens as ./-\n" + try_help},
      // The option as typed reaches the error stream without its control bytes.
      {{"veldis", "--\x1b]0;title\x07"}, 2, "", "veldis: unrecognized option '--?]0;title?'\n" + try_help},
      {{"veldis", "--"}, 1, "", banner_and(text::kUsageMessage)},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    fs::current_path(root_);
    platform::MemoryConsole fresh(23);
    platform::set_console(&fresh);
    give_user_labels(fresh);
    fresh.move_to(1, 1);
    fresh.write("the user's screen", 17);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(c.args), c.exit) << what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.out_start, 0), 0u) << what << "\n" << out;
    if (c.out_start.empty()) {
      EXPECT_EQ(out, "") << what;
    }
    EXPECT_EQ(fresh.reported(), c.reported) << what;
    if (c.exit == 2) {
      EXPECT_EQ(fresh.row_bytes(1), "the user's screen") << what << ": the screen was touched";
    }
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(fresh.fkey_label(n), kUserLabels[n - 1]) << what << ": f" << n;
    EXPECT_TRUE(fresh.cursor_visible()) << what;
    EXPECT_EQ(fs::current_path(), root_) << what;
  }
  platform::set_console(&console_);
}

// Whatever a path holds, the help sends no control byte but line feeds:
// the places of VELDIS.CFG are shown as the screens show names.
TEST_F(Frame, HelpShowsPathsWithoutControlBytes) {
  const std::string hostile = dir_.file("\x1b]0;title\x07\x1b]52;c;Y2xpcA==\x07");
  setenv("XDG_CONFIG_HOME", hostile.c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"veldis", "--help"}), 0);
  const std::string help = testing::internal::GetCapturedStdout();
  for (char ch : help) {
    EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << "byte " << int(ch) << " in\n" << help;
  }
  EXPECT_NE(help.find("?]0;title??]52;c;Y2xpcA==?/veldis/VELDIS.CFG\n"), std::string::npos) << help;
}

TEST_F(Frame, OpensTheLogAndEndsWithQ) {
  struct Case {
    const char* what;
    fs::path start;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      // A relative directory part is taken from where the program started.
      {"a relative path", root_, {"veldis", "sub/a.log"}},
      {"a relative path with ./", root_, {"veldis", "./sub/a.log"}},
      {"an absolute path", fs::path("/"), {"veldis", root_.string() + "/sub/a.log"}},
      {"a bare name", root_ / "sub", {"veldis", "a.log"}},
      {"a second argument is ignored", root_ / "sub", {"veldis", "a.log", "missing.log"}},
      {"a log whose name begins with '-', after --", root_ / "sub", {"veldis", "--", "-x.log"}},
      {"a log named '-', after --", root_ / "sub", {"veldis", "--", "-"}},
      {"-- after the log", root_ / "sub", {"veldis", "a.log", "--", "-q"}},
  };
  fs::copy_file(log_, root_ / "sub" / "-x.log");
  fs::copy_file(log_, root_ / "sub" / "-");
  for (const Case& c : cases) {
    fs::current_path(c.start);
    // Keys typed before the scan ends are flushed: Q comes afterwards.
    console_.push_key(key(scan::q, 'q'), false, 1000);
    EXPECT_EQ(run(c.args), 0) << c.what << ": " << console_.reported();
    EXPECT_EQ(console_.reported(), "") << c.what;
    EXPECT_EQ(console_.keys_left(), 0u) << c.what;
    // The log's directory is current afterwards.
    EXPECT_EQ(fs::current_path(), root_ / "sub") << c.what;
    expect_console_given_back(c.what);
  }
}

TEST_F(Frame, InitProgramSettlesTheLogDirectory) {
  fs::current_path(root_);
  auto view = std::make_unique<LogView>();
  ASSERT_TRUE(allocate_index_arrays(*view));
  init_program(*view, "sub/a.log");
  // home_dir is the absolute directory of the log, which is now current; the
  // name is kept so that it still finds the log from there.
  EXPECT_EQ(std::string(view->home_dir), (root_ / "sub").string());
  EXPECT_EQ(fs::current_path(), root_ / "sub");
  EXPECT_TRUE(fs::is_regular_file(view->file_spec)) << view->file_spec;
  EXPECT_EQ(fs::canonical(view->file_spec), fs::canonical(log_));
  EXPECT_EQ(view->reopen, 0);
  // While the program runs: the cursor hidden, the program's own labels.
  EXPECT_FALSE(console_.cursor_visible());
  EXPECT_EQ(console_.fkey_label(6), " View");
  EXPECT_EQ(console_.fkey_label(10), "  Dos");
  EXPECT_EQ(console_.fkey_label(1), "");
  EXPECT_EQ(view->lines_per_page, 21);
  restore_console(*view);
  expect_console_given_back("restore_console");
  release_buffers(*view);
}

TEST_F(Frame, FatalMessagesEndWithOne) {
  dir_.write("empty.log", "");
  dir_.write("text.log", "no messages here\r\n");
  ASSERT_EQ(::mkfifo(dir_.file("fifo.log").c_str(), 0600), 0);
  const std::string locked = dir_.write("locked.log", log_bytes(three_messages()));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string no_file = banner_and(text::kNoFileMessage);
  struct Case {
    const char* what;
    std::string argument;
    std::string reported;  // the whole error stream
  };
  std::vector<Case> cases = {
      {"a missing file", "missing.log", no_file},
      {"a missing directory", "nodir/a.log", no_file},
      {"an argument too long for a path", std::string(kPathBytes + 10, 'a'), no_file},
      // Something stands at the name that cannot be opened: the name and the
      // reason follow, the name as typed.
      {"a directory", "sub", no_file + "veldis: sub: Is a directory\n"},
      {"a FIFO", "fifo.log", no_file + "veldis: fifo.log: Not a regular file\n"},
      {"a device", "/dev/null", no_file + "veldis: /dev/null: Not a regular file\n"},
      {"a file taken for a directory", "sub/a.log/b.log", no_file + "veldis: sub/a.log/b.log: Not a directory\n"},
      {"an empty log", "empty.log", banner_and(text::kNoLogMessage)},
      {"a log without header lines", "text.log", banner_and(text::kNoLogMessage)},
      // No banner: leaving the selector has no message either.
      {"a pattern that matches nothing", "sub/*.txt", "veldis: no file matches 'sub/*.txt'\n"},
      {"a pattern in a missing directory", "nodir/*.log", "veldis: no file matches 'nodir/*.log'\n"},
  };
  // Root opens a file without permissions.
  if (geteuid() != 0) cases.push_back({"no permission", "locked.log", no_file + "veldis: locked.log: Permission denied\n"});
  for (const Case& c : cases) {
    fs::current_path(root_);
    platform::MemoryConsole fresh(23);
    platform::set_console(&fresh);
    give_user_labels(fresh);
    EXPECT_EQ(run({"veldis", c.argument}), 1) << c.what;
    EXPECT_EQ(fresh.reported(), c.reported) << c.what;
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(fresh.fkey_label(n), kUserLabels[n - 1]) << c.what << ": f" << n;
    EXPECT_TRUE(fresh.cursor_visible()) << c.what;
    // A failed directory change leaves the start directory current.
    if (c.argument == "nodir/a.log") {
      EXPECT_EQ(fs::current_path(), root_);
    }
  }
  platform::set_console(&console_);
}

// A log in UTF-8 or EUC-JP is shown as it is (its screens as every log's),
// and one line on the error stream names the encoding it looks like and the
// command that makes it Shift_JIS; a Shift_JIS log gets none.
TEST_F(Frame, ALogInAnotherEncodingIsNamedOnTheErrorStream) {
  const std::string utf8 = testing_support::log_text(three_messages());
  dir_.write("sub/u8.log", utf8);
  dir_.write("sub/euc.log", euc_jp(utf8));
  dir_.write("sub/plain text.txt", "これはログではありません。\n日本語の文です。\n");
  const std::string convert = " text, not Shift_JIS, and shows garbled; convert it with: iconv -f ";
  struct Case {
    const char* what;
    std::string argument;
    int exit;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {"UTF-8", "sub/u8.log", 0,
       "veldis: sub/u8.log looks like UTF-8" + convert + "UTF-8 -t CP932 sub/u8.log > sub/u8.log.sjis\n"},
      {"EUC-JP", "sub/euc.log", 0,
       "veldis: sub/euc.log looks like EUC-JP" + convert + "EUC-JP -t CP932 sub/euc.log > sub/euc.log.sjis\n"},
      {"Shift_JIS", "sub/a.log", 0, ""},
      // After the message of the screens; a name the shell would split is quoted.
      {"UTF-8 text that holds no message", "sub/plain text.txt", 1,
       banner_and(text::kNoLogMessage) + "veldis: sub/plain text.txt looks like UTF-8" + convert +
           "UTF-8 -t CP932 'sub/plain text.txt' > 'sub/plain text.txt.sjis'\n"},
  };
  for (const Case& c : cases) {
    fs::current_path(root_);
    platform::MemoryConsole fresh(23);
    platform::set_console(&fresh);
    fresh.push_key(key(scan::q, 'q'), false, 1000);
    EXPECT_EQ(run({"veldis", c.argument}), c.exit) << c.what;
    EXPECT_EQ(fresh.reported(), c.reported) << c.what;
    if (c.exit != 0) continue;
    // The list comes up as for any log.
    fs::current_path(root_);
    platform::MemoryConsole shown(23);
    platform::set_console(&shown);
    EXPECT_EQ(platform::run_until_keys_run_out([&] { return run({"veldis", c.argument}); }), platform::kKeysRanOut);
    EXPECT_EQ(shown.row_bytes(1).rfind("Number   Author          Title", 0), 0u) << c.what << ": " << shown.row_bytes(1);
    EXPECT_EQ(shown.row_bytes(3).substr(0, 7), " 000001") << c.what << ": " << shown.row_bytes(3);
    EXPECT_EQ(shown.reported(), c.reported) << c.what;
  }
  // Opened again after Esc in the list, the same log is not named twice.
  fs::current_path(root_);
  platform::MemoryConsole again(23);
  platform::set_console(&again);
  // The names in order: a.log, euc.log, plain text.txt, u8.log.
  for (const KeyWord k : {key(scan::esc, 0x1B), key(scan::right), key(scan::right), key(scan::right),
                          key(scan::enter, '\r'), key(scan::q, 'q')}) {
    // Keys typed while a log is opened are dropped: Esc and Q wait for the list.
    again.push_key(k, false, k == key(scan::esc, 0x1B) || k == key(scan::q, 'q') ? 1000 : 0);
  }
  EXPECT_EQ(run({"veldis", "sub/u8.log"}), 0);
  EXPECT_EQ(again.reported().find("veldis: sub/u8.log looks like UTF-8"), 0u) << again.reported();
  EXPECT_EQ(again.reported().find('\n'), again.reported().size() - 1) << "one line: " << again.reported();
  platform::set_console(&console_);
}

}  // namespace
