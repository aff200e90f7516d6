// Hand-offs to the viewer, the editor and the shell: the files they get, the
// editor's line number, the console around them, the stamp comparison and the
// reload question, the temporary file's safety, and running the programs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "external/handoff.h"
#include "reader/reader.h"
#include "list/list_screen.h"
#include "frame/console.h"
#include "frame/log_view.h"
#include "log/text_loader.h"
#include "platform/process.h"
#include "support/proc_state.h"
#include "support/scenario.h"

using namespace testing_support;

namespace {

// What a substituted program saw while it ran.
struct ProgramRun {
  std::vector<std::string> argv;
  bool file_existed = false;
  std::string file;  // argv[1] as it was while the program ran
  mode_t mode = 0;
  mode_t dir_mode = 0;  // of the directory holding argv[1]
  // This and the fields below are taken from the console and the view at the moment the runner is
  // called, so they show the state the real program would have met.
  bool handed_over = false;
  bool cursor_visible = false;
  bool log_open = false;
  std::string f1_label;
  int color = 0;
  std::string row10;
};

// The link between a test and recording_runner. The runner appends to runs, then calls during if
// it is set, and returns start; why is handed back only when start is false. view and console must
// be set before the first hand-off, because the runner uses them unchecked.
struct Recorder {
  std::vector<ProgramRun> runs;
  std::function<void()> during;
  bool start = true;
  std::string why;
  LogView* view = nullptr;
  platform::MemoryConsole* console = nullptr;
};

// The runner's parameters have no room for a context, so it finds its recorder here. Handoff sets
// the pointer before installing the runner and clears it after removing the runner.
Recorder* recorder = nullptr;

// Stands in for starting a program: it notes the arguments, the file and the console, lets the
// test act as the program through during, and returns whether the "program" started. argv ends at
// its null pointer.
bool recording_runner(const char* const* argv, char* why, size_t why_size) {
  ProgramRun run;
  for (int i = 0; argv[i] != nullptr; ++i) run.argv.push_back(argv[i]);
  if (run.argv.size() > 1) {
    struct stat st;
    // lstat does not follow links, so a link in the file's place would show its own mode and not
    // pass for a private file.
    if (::lstat(argv[1], &st) == 0) {
      run.file_existed = true;
      run.mode = st.st_mode & 0777;
      run.file = read_file(argv[1]);
    }
    // Everything before the last '/': "/t/veldis.ab12cd/veldis.$$$" gives "/t/veldis.ab12cd". The
    // shell gets no second argument and skips this block.
    std::string dir = run.argv[1].substr(0, run.argv[1].rfind('/'));
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) run.dir_mode = st.st_mode & 0777;
  }
  const platform::Screen& screen = recorder->console->screen();
  run.handed_over = recorder->console->handed_over();
  run.cursor_visible = recorder->console->cursor_visible();
  run.log_open = text_is_open(recorder->view->log);
  run.f1_label = recorder->console->fkey_label(1);
  run.color = screen.color;
  run.row10 = recorder->console->row_bytes(10);
  // Stored before during is called, so that the hook can already look up this run's file through
  // runs.back().
  recorder->runs.push_back(run);
  if (recorder->during) recorder->during();
  if (!recorder->start) std::snprintf(why, why_size, "%s", recorder->why.c_str());
  return recorder->start;
}


std::string current_directory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// Notes a variable when made and puts it back when destroyed, which also covers a test that an
// ASSERT ends early. Make it before the first change to the variable.
class Environment {
 public:
  explicit Environment(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    if (v != nullptr) old_ = v;
  }
  ~Environment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty when the variable was not set, in which case the destructor removes it instead of
  // setting it to "".
  std::optional<std::string> old_;
};

// Runs the hand-offs with recording_runner in place of real programs. The temporary directory
// serves as the log's directory, the current directory and the place for temporary files at once.
class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    start_dir_ = current_directory();
    std::snprintf(view().temp_path, sizeof view().temp_path, "%s", temp().c_str());
    std::snprintf(view().home_dir, sizeof view().home_dir, "%s", dir_.path().c_str());
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    recorder_.view = &view();
    recorder_.console = &console();
    recorder = &recorder_;
    platform::set_program_runner(recording_runner);
  }
  void TearDown() override {
    // The runner goes before the recorder it reads from, so at no time is a runner installed that
    // has a null recorder.
    platform::set_program_runner(nullptr);
    recorder = nullptr;
    if (chdir(start_dir_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << start_dir_;
  }

  LogView& view() { return s_.view(); }
  platform::MemoryConsole& console() { return s_.console(); }
  std::string temp() const { return dir_.file("veldis.$$$"); }
  // The file a program got: veldis.$$$ in a directory veldis.XXXXXX of its
  // own in the temporary directory, owner-only, both gone afterwards.
  void expect_private_file(const ProgramRun& run) {
    // An ASSERT in a helper leaves only the helper; the calling test goes on with its own checks.
    ASSERT_GE(run.argv.size(), 2u);
    const std::string& got = run.argv[1];
    const std::string head = dir_.path() + "/veldis.";
    EXPECT_EQ(got.substr(0, head.size()), head) << got;
    // Six characters for the XXXXXX and eleven for "/veldis.$$$" (sizeof counts the closing zero,
    // hence - 1), so the path is 17 longer than head.
    EXPECT_EQ(got.size(), head.size() + 6 + sizeof "/veldis.$$$" - 1) << got;
    EXPECT_EQ(got.substr(got.size() - 11), "/veldis.$$$") << got;
    EXPECT_TRUE(run.file_existed);
    EXPECT_EQ(run.mode, 0600u);
    EXPECT_EQ(run.dir_mode, 0700u);
    // Checked after the hand-off has returned, whereas file_existed and the modes were noted while
    // the program ran.
    EXPECT_NE(access(got.c_str(), F_OK), 0) << "the file is deleted afterwards";
    EXPECT_NE(access(got.substr(0, got.rfind('/')).c_str(), F_OK), 0) << "and its directory";
  }

  // Fills the line buffers with the UTF-8 texts as Shift_JIS and puts the
  // sentinel after them.
  void load(const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) std::snprintf(view().lines[i], kLineBytes, "%s", sjis(texts[i]).c_str());
    // Three texts fill slots 0 to 2 and the sentinel goes into slot 3. Slots behind it are not
    // touched here and keep what an earlier load left.
    std::strcpy(view().lines[texts.size()], kEndSentinel);
  }

  // Writes a log, opens it and notes its stamp as the view cycle does.
  std::string open_log_file(const std::string& bytes, time_t mtime = 0) {
    std::string path = dir_.write("conf.log", bytes);
    // An mtime of 0 leaves the file the time it got when written. Another value is set before the
    // opening, so that the stamp noted below already holds it.
    if (mtime != 0) {
      EXPECT_TRUE(set_mtime(path, mtime));
    }
    EXPECT_TRUE(s_.open(path));
    view().log_stamp = text_stamp(view().log);
    return path;
  }

  // Expects exactly one recorded run. With none it reports the failure and returns an empty run
  // instead of reading from an empty vector. The reference points into runs, so it must not be
  // used after runs.clear().
  const ProgramRun& only_run() {
    EXPECT_EQ(recorder_.runs.size(), 1u);
    static const ProgramRun none;
    return recorder_.runs.empty() ? none : recorder_.runs.front();
  }

  Scenario s_;
  TempDir dir_;
  Recorder recorder_;
  std::string start_dir_;
};

Message message(int number) {
  Message m;
  m.number = number;
  return m;
}

const char* const kHeader = "=== <0012> 91/05/12 23:45, PCS01234 (山田太郎)";

// ---- the viewer's file -------------------------------------------------

struct ViewerCase {
  const char* what;
  std::vector<std::string> lines;
  std::string file;  // UTF-8, "\n" line ends
};

TEST_F(Handoff, ViewerGetsTheAuthorAndTheTextFromTheTitleLineOn) {
  // In the first case seven lines fill slots 0 to 6. Writing begins at the title line in slot 2,
  // so the " -> " line is left out, and it ends before slot 6, the last one in front of the
  // sentinel. The author comes from the header line: for "(山田(太郎)) 追記)" the name starts after the
  // first '(' and ends at the first ')', which gives "山田(太郎".
  const std::vector<ViewerCase> cases = {
      {"header block skipped, the last line before the end not written",
       {kHeader, " -> <0010> 91/05/12 22:00 へのコメント", "標題: 会議のお知らせ", "一行目", "", "二行目", "最後の行"},
       "山田太郎\n標題: 会議のお知らせ\n一行目\n\n二行目\n"},
      {"no title line: the author line alone", {kHeader, "本文", "本文", "本文"}, "山田太郎\n"},
      {"no '(' in the header line: an empty author line",
       {"=== <0012> 91/05/12 23:45, PCS01234", "標題: 題", "本文", "x"},
       "\n標題: 題\n本文\n"},
      {"no ')' after the '(': the name runs to the end",
       {"=== <0012> 91/05/12 23:45, PCS01234 (山田太郎", "標題: 題", "x"},
       "山田太郎\n標題: 題\n"},
      {"the first ')' after the first '('",
       {"=== <0012> 91/05/12 23:45, PCS01234 (山田(太郎)) 追記)", "標題: 題", "x"},
       "山田(太郎\n標題: 題\n"},
  };
  for (const ViewerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // only_run expects a single run, so those of the earlier cases are dropped first.
    recorder_.runs.clear();
    load(c.lines);
    view_message(view());
    const ProgramRun& run = only_run();
    EXPECT_EQ(run.argv.size(), 2u);
    EXPECT_EQ(run.argv.at(0), "viewer.bat");
    expect_private_file(run);
    EXPECT_EQ(run.file, crlf(sjis(c.file)));
  }
}

TEST_F(Handoff, ViewerStopsAtABoundaryLineAndEndsTheLoadedTextThere) {
  // The boundary line is in slot 3, and the line in slot 2 just before it is still written, unlike
  // a line just before the sentinel. view_message changes the loaded text here: slot 3 becomes the
  // sentinel, so later users of the buffers see a shorter message.
  load({kHeader, "標題: 題", "一行目", "=== ここまで ===", "後ろの行", "最後"});
  view_message(view());
  EXPECT_EQ(only_run().file, crlf(sjis("山田太郎\n標題: 題\n一行目\n")));
  EXPECT_STREQ(view().lines[3], kEndSentinel);
  EXPECT_EQ(utf8(view().lines[4]), "後ろの行") << "only the boundary line is overwritten";
}

// ---- the editor's copy -------------------------------------------------

TEST_F(Handoff, EditorCopyHoldsTheWholeMessageHeaderLineFirst) {
  open_log_file(log_bytes({message(1)}));
  load({kHeader, " => <0014> 91/05/13 コメントあり", "標題: 題", "本文", "最後"});
  EXPECT_EQ(edit_message_copy(view()), AfterEdit::go_on);
  const ProgramRun& run = only_run();
  EXPECT_EQ(run.argv.size(), 2u);
  EXPECT_EQ(run.argv.at(0), "editor.bat");
  expect_private_file(run);
  EXPECT_EQ(run.file, crlf(sjis(std::string(kHeader) + "\n => <0014> 91/05/13 コメントあり\n標題: 題\n本文\n")));
}

TEST_F(Handoff, EditorCopyOfA750LineMessageHolds699Slots) {
  Message big = message(1);
  for (int i = 1; i <= 750; ++i) big.body.push_back("行 " + std::to_string(i));
  Message next = message(2);
  open_log_file(log_bytes({big, next}));
  ASSERT_EQ(load_message_text(view()), 700);
  EXPECT_EQ(edit_message_copy(view()), AfterEdit::go_on);
  std::string expected;
  for (int k = 0; k < 699; ++k) expected += std::string(view().lines[k]) + "\r\n";
  EXPECT_EQ(only_run().file, expected);
  EXPECT_EQ(utf8(view().lines[698]), "行 697");
}

// A message loaded as nothing (the log was cut short under it), or as its
// header line alone: the programs get no line of the message loaded before.
TEST_F(Handoff, NothingStaleIsHandedOnAfterAnEmptyOrHeaderOnlyLoad) {
  std::string log = log_bytes({message(1)});
  for (int k = 1; k <= 30; ++k) log += sjis("標題: 古い行 " + std::to_string(k)) + "\r\n";
  open_log_file(log);
  ASSERT_GT(load_message_text(view()), 20);
  text_seek(view().log, static_cast<int64_t>(log.size()) + 10);
  ASSERT_EQ(load_message_text(view()), 0);
  view_message(view());
  EXPECT_EQ(edit_message_copy(view()), AfterEdit::go_on);
  std::strcpy(view().lines[0], sjis(kHeader).c_str());
  std::strcpy(view().lines[1], kEndSentinel);
  view_message(view());
  ASSERT_EQ(recorder_.runs.size(), 3u);
  EXPECT_EQ(recorder_.runs[0].file, "\r\n") << "the author line alone, empty";
  EXPECT_EQ(recorder_.runs[1].file, "");
  EXPECT_EQ(recorder_.runs[2].file, crlf(sjis("山田太郎\n")));
}

// ---- the temporary file ------------------------------------------------

// Whatever stands at the shared name veldis.$$$ in the temporary directory (a
// link, a directory, another user's or another run's file) is never met: the
// file lives in a directory of this run's own.
TEST_F(Handoff, WhatStandsAtTheSharedNameIsNeitherMetNorTouched) {
  // The link leads to a file with known contents: opening the shared name for writing would go
  // through it and change "precious".
  std::string target = dir_.write("target", "precious");
  ASSERT_EQ(symlink(target.c_str(), temp().c_str()), 0);
  load({kHeader, "標題: 題", "本文", "x"});
  view_message(view());
  expect_private_file(only_run());
  EXPECT_EQ(read_file(target), "precious");
  struct stat st;
  // stat would follow the link and report the target; lstat shows whether the link itself is still
  // there.
  ASSERT_EQ(lstat(temp().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";

  // The second half repeats the hand-off with a directory at the same name; the link has to go
  // first, or mkdir would fail.
  ASSERT_EQ(unlink(temp().c_str()), 0);
  ASSERT_EQ(mkdir(temp().c_str(), 0755), 0);
  recorder_.runs.clear();
  view_message(view());
  expect_private_file(only_run());
  EXPECT_TRUE(std::filesystem::is_directory(temp()));
}

// Two runs with the same temporary directory: each has a file of its own, and
// the end of one hand-off takes nothing of the other's.
TEST_F(Handoff, TwoRunsNeverShareTheFile) {
  std::string other;
  // Called while the "viewer" runs, when this run's file exists and has not yet been deleted. That
  // is the moment at which two runs could collide.
  recorder_.during = [&] {
    TextWriter w;
    char path[kPathBytes], why[platform::kFailureBytes];
    // What another run would make meanwhile, in the same place.
    pid_t pid = fork();
    if (pid == 0) {
      bool made = platform::create_private_file(w, temp().c_str(), path, sizeof path, why, sizeof why);
      if (made) writer_close(w);
      // Memory is not shared after the fork, so the child passes its path back through a file. An
      // empty file means that it could not make one, which ASSERT_FALSE(other.empty()) catches.
      FILE* f = fopen((dir_.path() + "/other-path").c_str(), "w");
      if (f != nullptr) {
        fputs(made ? path : "", f);
        fclose(f);
      }
      // _exit ends the child on the spot, without running the fixture's destructors or the rest of
      // the test a second time in the copied process. The file with the path is already closed by
      // then.
      _exit(0);
    }
    // Waiting for the child's end makes sure that the path is completely written before it is
    // read.
    waitpid(pid, nullptr, 0);
    other = read_file(dir_.path() + "/other-path");
    EXPECT_EQ(access(recorder_.runs.back().argv.at(1).c_str(), F_OK), 0) << "this run's file is still there";
  };
  load({kHeader, "標題: 題", "本文", "x"});
  view_message(view());
  const ProgramRun& run = only_run();
  expect_private_file(run);
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other, run.argv.at(1));
  EXPECT_EQ(access(other.c_str(), F_OK), 0) << "the other run's file stays";
}

// A temporary directory where no directory can be made: shown as before,
// nothing runs, nothing is left.
TEST_F(Handoff, NoPrivateDirectoryMeansNothingRuns) {
  std::snprintf(view().temp_path, sizeof view().temp_path, "%s", dir_.file("missing/veldis.$$$").c_str());
  load({kHeader, "標題: 題", "本文", "x"});
  console().push_key(key(scan::space));
  view_message(view());
  EXPECT_TRUE(recorder_.runs.empty()) << "no viewer runs";
  EXPECT_EQ(console().keys_left(), 0u) << "the failure waits for a key";
  EXPECT_NE(utf8(console().row_bytes(10)).find("veldis.XXXXXX: No such file or directory"), std::string::npos)
      << s_.dump();
  open_log_file(log_bytes({message(1)}));
  console().push_key(key(scan::space));
  EXPECT_EQ(edit_message_copy(view()), AfterEdit::go_on);
  EXPECT_TRUE(recorder_.runs.empty()) << "no editor runs";
  EXPECT_EQ(console().hand_overs(), 0);
}

TEST_F(Handoff, TheFileIsDeletedWhenTheProgramCannotStartAndTheReasonIsShown) {
  // The runner still records the call and then returns false with this reason, so the file can be
  // checked as it was at the attempt to start.
  recorder_.start = false;
  recorder_.why = "viewer.bat: not found on PATH";
  load({kHeader, "標題: 題", "本文", "x"});
  console().push_key(key(scan::space));
  view_message(view());
  EXPECT_EQ(only_run().argv.at(0), "viewer.bat");
  EXPECT_EQ(console().row_bytes(10), "                         viewer.bat: not found on PATH");
  EXPECT_EQ(console().keys_left(), 0u) << "the reason stays until a key is pressed";
  // The file was there when the start was tried and is gone now: the clean-up does not depend on
  // the program having run.
  expect_private_file(only_run());
  EXPECT_EQ(console().fkey_label(6), " View") << "the program's keys are back";
}

// ---- the editor on the log: line number, closed stream, reopened log --------

struct LineCase {
  const char* what;
  std::string log;     // UTF-8 with "\n", stored as CR LF
  std::string slot0;   // UTF-8
  std::string number;  // what editor.bat gets
};

TEST_F(Handoff, EditorOnTheLogGetsTheLineOfTheFirstEqualHeaderLine) {
  const std::string h1 = "=== <0001> 91/05/12 23:45, PCS00001 (一)";
  const std::string h2 = "=== <0002> 91/05/13 10:00, PCS00002 (二)";
  const std::string long_line(100, 'x');  // read as two pieces
  const std::vector<LineCase> cases = {
      {"the header line of the second message", h1 + "\n標題: a\nbody\n" + h2 + "\n標題: b\nbody\n", h2, "4"},
      {"the same header line twice: the first", "intro\n" + h2 + "\nbody\n" + h2 + "\nbody\n", h2, "2"},
      {"a line longer than a piece is still one line", h1 + "\n" + long_line + "\n" + h2 + "\n", h2, "3"},
      {"a piece inside a long line is not a line of its own", h1 + "\n" + std::string(80, 'y') + h2 + "\n" + h2 + "\n", h2, "3"},
      {"not found: one past the last line", h1 + "\nbody\nend\n", h2, "4"},
      {"not found, no line feed at the end: the read that met the end", h1 + "\nbody\nend", h2, "3"},
      {"a last line without a line feed is not compared", h1 + "\nbody\n" + h2, h2, "3"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_.runs.clear();
    std::string path = open_log_file(crlf(sjis(c.log)));
    text_read(view().log, view().lines[5], 80);  // the stream is not at the start
    load({c.slot0, "標題: b", "body"});
    EXPECT_EQ(edit_log(view()), AfterEdit::go_on);
    const ProgramRun& run = only_run();
    EXPECT_EQ(run.argv, (std::vector<std::string>{"editor.bat", path, c.number}));
    EXPECT_FALSE(run.log_open) << "the log is closed while the editor runs";
  }
}

TEST_F(Handoff, AfterAnUnchangedEditReadingGoesOnThroughTheReopenedLog) {
  open_log_file(log_bytes({message(7)}));
  load({"=== <0007> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名", "x"});
  EXPECT_EQ(edit_log(view()), AfterEdit::go_on);  // no key given: a question would throw
  ASSERT_TRUE(text_is_open(view().log));
  char piece[81];
  text_read(view().log, piece, 80);
  EXPECT_EQ(utf8(piece), "=== <0007> 91/05/12 23:45, PCS00001 (山田太郎)\n");
}

TEST_F(Handoff, ALogTheEditorTookAwayEndsTheCycleWithoutAQuestion) {
  std::string path = open_log_file(log_bytes({message(1)}));
  load({"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名", "x"});
  recorder_.during = [&] { ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0); };
  EXPECT_EQ(edit_log(view()), AfterEdit::read_again);
  EXPECT_FALSE(text_is_open(view().log));
  EXPECT_EQ(console().row_bytes(8), "") << "no reload question";
}

// ---- the stamp comparison and the reload question --------------------

struct StampCase {
  const char* what;
  time_t after;
  bool changed;
};

TEST_F(Handoff, TheLogCountsAsChangedOnlyByDayHourMinuteAndTwoSecondUnit) {
  const time_t before = local_time(2026, 5, 12, 10, 20, 30);
  const std::vector<StampCase> cases = {
      {"the same time", before, false},
      {"the same 2-second unit", local_time(2026, 5, 12, 10, 20, 31), false},
      {"another month, the same day and time", local_time(2026, 7, 12, 10, 20, 30), false},
      {"another year", local_time(2025, 5, 12, 10, 20, 30), false},
      {"the next 2-second unit", local_time(2026, 5, 12, 10, 20, 32), true},
      {"another minute", local_time(2026, 5, 12, 10, 21, 30), true},
      {"another hour", local_time(2026, 5, 12, 11, 20, 30), true},
      {"another day", local_time(2026, 5, 13, 10, 20, 30), true},
  };
  const std::string header = "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)";
  for (const StampCase& c : cases) {
    for (int op = 0; op < 2; ++op) {
      SCOPED_TRACE(std::string(c.what) + (op == 0 ? " (editor on a copy)" : " (editor on the log)"));
      std::string path = open_log_file(log_bytes({message(1)}), before);
      load({header, "標題: 題名", "x"});
      recorder_.during = [&] { EXPECT_TRUE(set_mtime(path, c.after)); };
      console().flush_keys();
      console().push_key(key(scan::y, 'y'));
      const AfterEdit after = op == 0 ? edit_message_copy(view()) : edit_log(view());
      EXPECT_EQ(after, c.changed ? AfterEdit::read_again : AfterEdit::go_on);
      EXPECT_EQ(console().keys_left(), c.changed ? 0u : 1u) << "asked only when changed";
      clear_screen();
    }
  }
}

TEST_F(Handoff, TheReloadQuestionTakesOnlyYAndN) {
  console().push_key(esc_key());
  console().push_key(key(scan::enter, '\r'));
  console().push_key(key(scan::space, ' '));
  console().push_key(key(scan::q, 'q'));
  console().push_key(key(scan::n, 'n'));
  EXPECT_EQ(ask_reload(view()), AfterEdit::go_on);
  EXPECT_EQ(console().keys_left(), 0u);

  console().push_key(key(scan::f10));
  console().push_key(key(scan::y, 'Y'), true);
  EXPECT_EQ(ask_reload(view()), AfterEdit::read_again);

  console().push_key(esc_key());
  console().push_key(key(scan::enter, '\r'));
  EXPECT_EQ(platform::run_until_keys_run_out([&] { return ask_reload(view()); }), platform::kKeysRanOut)
      << "other keys leave the question standing";
}

TEST_F(Handoff, TheReloadQuestionsTextsAndColours) {
  console().push_key(key(scan::n, 'n'));
  ask_reload(view());
  EXPECT_EQ(s_.row(8), std::string(33, ' ') + "【注意】");
  // Columns count from 1: 33 blanks put the heading's first cell in column 34, and the 14 and 17
  // blanks of the other rows lead to columns 15 and 18 below.
  EXPECT_EQ(console().cell(34, 8).color, 4);
  EXPECT_EQ(s_.row(10), std::string(14, ' ') + "エディターによってログファイルが更新されました。");
  EXPECT_EQ(s_.row(11), std::string(14, ' ') + "このまま続行すると表示が乱れるおそれがあります。");
  EXPECT_EQ(s_.row(13), std::string(17, ' ') + "ログファイルを読み込みなおしますか (y/n)");
  // The console keeps a colour's three low bits: white is 7 on the grid.
  EXPECT_EQ(console().cell(15, 10).color, 15 & 7);
  EXPECT_EQ(console().cell(15, 11).color, 15 & 7);
  EXPECT_EQ(console().cell(18, 13).color, 15 & 7);
}

TEST_F(Handoff, AChangedLogAnsweredWithNGoesOnThroughTheReopenedLog) {
  const time_t before = local_time(2026, 5, 12, 10, 20, 30);
  std::string path = open_log_file(log_bytes({message(1)}), before);
  load({"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名", "x"});
  recorder_.during = [&] { EXPECT_TRUE(set_mtime(path, before + 60)); };
  console().push_key(key(scan::n, 'n'));
  EXPECT_EQ(edit_log(view()), AfterEdit::go_on);
  EXPECT_TRUE(text_is_open(view().log));
  EXPECT_EQ(view().new_log_stamp.time, text_stamp(view().log).time);
}

// ---- the console around the programs ------------------------------------

struct ConsoleCase {
  const char* what;
  std::function<void(LogView&)> op;
  // Differs between the hand-offs: the cursor is shown for the editor on the log and for the
  // shell, and stays hidden for the viewer and the editor on a copy.
  bool cursor_while_running;
};

TEST_F(Handoff, ConsoleStepsAroundEveryHandOff) {
  uint8_t user_keys[kFkeyTableBytes] = {};
  std::memcpy(user_keys, "user f1", 7);
  std::memcpy(saved_fkeys, user_keys, sizeof user_keys);
  open_log_file(log_bytes({message(1)}));
  const std::vector<ConsoleCase> cases = {
      {"viewer", [](LogView& v) { view_message(v); }, false},
      {"editor on a copy", [](LogView& v) { edit_message_copy(v); }, false},
      {"editor on the log", [](LogView& v) { edit_log(v); }, true},
      {"shell", [](LogView& v) { run_shell(v); }, true},
  };
  int hand_overs = 0;
  for (int screen_labels = 0; screen_labels <= 1; ++screen_labels) {
    for (const ConsoleCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (screen_labels == 0 ? " from the list" : " from the reader"));
      recorder_.runs.clear();
      load({"=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)", "標題: 題名", "x"});
      set_fkey_labels(screen_labels == 0 ? list_commands() : reader_commands());
      set_cursor(0);
      set_color(4);
      move_to(1, 10);
      print("on the screen before");
      // A batch file that leaves another directory current.
      recorder_.during = [] { ASSERT_EQ(chdir("/"), 0); };
      c.op(view());
      const ProgramRun& run = only_run();
      EXPECT_TRUE(run.handed_over);
      EXPECT_EQ(run.row10, "") << "cleared before the program";
      EXPECT_EQ(run.f1_label, "user f1") << "the user's keys while it runs";
      EXPECT_EQ(run.cursor_visible, c.cursor_while_running);
      EXPECT_EQ(console().hand_overs(), ++hand_overs);
      EXPECT_FALSE(console().handed_over()) << "taken back";
      EXPECT_EQ(console().fkey_label(1), screen_labels == 0 ? "  Msg" : " Base");
      EXPECT_EQ(console().fkey_label(6), " View");
      EXPECT_EQ(console().fkey_label(10), "  Dos");
      EXPECT_FALSE(console().cursor_visible());
      EXPECT_EQ(current_directory(), dir_.path());
    }
  }
}

TEST_F(Handoff, TheShellRunsInColour15AsTheUsersShellOrSh) {
  // Made before the first change, so the user's own SHELL comes back at the end even if an ASSERT
  // ends the test early.
  Environment keep("SHELL");
  unsetenv("SHELL");
  set_color(4);
  run_shell(view());
  setenv("SHELL", "/usr/local/bin/myshell", 1);
  run_shell(view());
  // An empty value is treated like a missing one and gives /bin/sh.
  setenv("SHELL", "", 1);
  run_shell(view());
  ASSERT_EQ(recorder_.runs.size(), 3u);
  EXPECT_EQ(recorder_.runs[0].argv, std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(recorder_.runs[0].color, 15 & 7);
  EXPECT_EQ(recorder_.runs[1].argv, std::vector<std::string>{"/usr/local/bin/myshell"});
  EXPECT_EQ(recorder_.runs[2].argv, std::vector<std::string>{"/bin/sh"});
}

// ---- running real programs --------------------------------------------

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    start_dir_ = current_directory();
    ASSERT_EQ(mkdir(dir_.file("bin").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir_.file("rel").c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("VELDIS_TEST_OUT", out().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELDIS_TEST_OUT");
    if (chdir(start_dir_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << start_dir_;
  }
  std::string out() const { return dir_.file("out"); }
  std::string script(const std::string& where, const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::string path = dir_.file(where.empty() ? name : where + "/" + name);
    dir_.write(where.empty() ? name : where + "/" + name, body);
    // The mode is set by chmod after writing, so the umask has no say in it.
    chmod(path.c_str(), mode);
    return path;
  }
  // Adds the null pointer that ends argv. why receives the text buffer even after success, when it
  // may still read "unset".
  bool run(const std::vector<const char*>& args, std::string* why = nullptr) {
    std::vector<const char*> argv = args;
    argv.push_back(nullptr);
    char text[platform::kFailureBytes] = "unset";
    bool ok = platform::run_program(argv.data(), text, sizeof text);
    if (why != nullptr) *why = text;
    return ok;
  }

  // The tests change PATH and SHELL freely; these members put them back when the fixture is
  // destroyed, after TearDown.
  Environment keep_path_{"PATH"};
  Environment keep_shell_{"SHELL"};
  TempDir dir_;
  std::string start_dir_;
};

// Writes the script's own path and then each argument on a line of its own, so an argument split
// at a blank would show as an extra line.
const char kRecordArgs[] = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$VELDIS_TEST_OUT\"\n";

TEST_F(Programs, OnlyAbsolutePathDirectoriesAreSearchedAndArgumentsArriveUnchanged) {
  script("", "viewer.bat", "#!/bin/sh\necho planted > \"$VELDIS_TEST_OUT\"\n");
  script("rel", "viewer.bat", "#!/bin/sh\necho planted > \"$VELDIS_TEST_OUT\"\n");
  script("bin", "viewer.bat", kRecordArgs);
  // Two empty entries, "." and "rel" all come before the real directory. A search that took empty
  // entries as the current directory, or followed relative ones, would run a planted script and
  // leave "planted" in the file.
  setenv("PATH", (std::string("::.:rel:") + dir_.file("bin") + ":/usr/bin:/bin").c_str(), 1);
  // Blanks, quotes, a variable, backquotes and ';' would all be changed or acted on if the
  // arguments passed through a shell's command line.
  const char* tricky = "/tmp/a b 'c' \"d\"; $HOME `x` $$$.txt";
  EXPECT_TRUE(run({"viewer.bat", tricky, "42"}));
  EXPECT_EQ(read_file(out()), dir_.file("bin") + "/viewer.bat\n" + tricky + "\n42\n");
}

TEST_F(Programs, AProgramNotOnThePathIsReportedByName) {
  script("bin", "editor.bat", kRecordArgs, 0644);  // not executable: skipped
  // This one is executable, but only the "." entry leads to it, so it must not be found either.
  script("", "editor.bat", kRecordArgs);
  setenv("PATH", (dir_.file("bin") + ":.").c_str(), 1);
  std::string why;
  EXPECT_FALSE(run({"editor.bat", "x"}, &why));
  EXPECT_EQ(why, "editor.bat: not found on PATH");
  EXPECT_NE(access(out().c_str(), F_OK), 0);

  // Without PATH no default directories are tried; the program is reported as not found in the
  // same words.
  unsetenv("PATH");
  EXPECT_FALSE(run({"editor.bat", "x"}, &why));
  EXPECT_EQ(why, "editor.bat: not found on PATH");
}

// The system itself refuses to execute a text file without "#!", so run_program has to start it
// through the shell. "one two" must still arrive as one argument.
TEST_F(Programs, AScriptWithoutAnInterpreterLineRunsInTheStandardShell) {
  script("bin", "viewer.bat", "printf '%s\\n' \"$@\" > \"$VELDIS_TEST_OUT\"\n");
  setenv("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_TRUE(run({"viewer.bat", "one two"}));
  EXPECT_EQ(read_file(out()), "one two\n");
}

TEST_F(Programs, TheShellThatCannotStartIsReportedWithTheSystemsReason) {
  setenv("SHELL", dir_.file("no-such-shell").c_str(), 1);
  char why[platform::kFailureBytes] = "";
  EXPECT_FALSE(platform::run_user_shell(why, sizeof why));
  // The reason is the path as given in SHELL, followed by the system's own error text.
  EXPECT_EQ(std::string(why), dir_.file("no-such-shell") + ": No such file or directory");

  // The blank in the name shows that SHELL is taken as one path and not split into words; "$#"
  // being 0 shows that the shell gets no arguments.
  std::string shell = script("bin", "fake shell", "#!/bin/sh\necho \"shell $#\" > \"$VELDIS_TEST_OUT\"\n");
  setenv("SHELL", shell.c_str(), 1);
  EXPECT_TRUE(platform::run_user_shell(why, sizeof why));
  EXPECT_EQ(read_file(out()), "shell 0\n");
}

int interrupts_seen = 0;
void count_interrupt(int) { ++interrupts_seen; }

TEST_F(Programs, CtrlCAndCtrlBackslashAreIgnoredWhileWaitingButNotByTheProgram) {
  struct sigaction mine = {};
  // A handler of the test's own instead of the default action: a signal that got through would be
  // counted, not end the whole test run, and the handler can be recognised when it is put back.
  mine.sa_handler = count_interrupt;
  sigemptyset(&mine.sa_mask);
  struct sigaction old_int, old_quit;
  ASSERT_EQ(sigaction(SIGINT, &mine, &old_int), 0);
  ASSERT_EQ(sigaction(SIGQUIT, &mine, &old_quit), 0);
  interrupts_seen = 0;

  // The parent's signals arrive while it waits; the program's own Ctrl-C
  // ends it before it writes anything.
  script("bin", "viewer.bat",
         "#!/bin/sh\nkill -INT $PPID\nkill -QUIT $PPID\necho waited > \"$VELDIS_TEST_OUT.parent\"\n"
         "kill -INT $$\necho survived > \"$VELDIS_TEST_OUT\"\n");
  setenv("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str(), 1);
  // True although the script ended by its own signal: the result says that the program was
  // started, not how it ended.
  EXPECT_TRUE(run({"viewer.bat"}));
  EXPECT_EQ(read_file(out() + ".parent"), "waited\n");
  // An ignored signal stays ignored across an exec, so the child must get the default action back
  // before the script starts. If it did not, the kill on itself would do nothing and "survived"
  // would be written.
  EXPECT_NE(access(out().c_str(), F_OK), 0) << "the program kept Ctrl-C ignored";
  EXPECT_EQ(interrupts_seen, 0) << "the signals reached the waiting program";

  struct sigaction now;
  // With a null second argument sigaction changes nothing and only reports the handler in place.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt) << "the handler is back after the wait";
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
}

// A signal that ends the program while another program runs reaches that
// program's whole process group, which is gone when the program ends: a
// pipeline's processes do not stay behind reading the terminal. Each script
// notes the pids of its processes in OUT.pids and the one that ends up
// waiting on a read of the FIFO OUT.fifo in OUT.reader.
struct SignalCase {
  const char* what;
  const char* body;  // after "#!/bin/sh"
  size_t processes;  // lines in OUT.pids once all are there
};

void end_on_term(int sig) {
  platform::end_running_child(sig);
  _exit(128 + sig);
}

TEST_F(Programs, ASignalThatEndsTheProgramEndsTheWholeGroupOfTheProgramRun) {
  const std::vector<SignalCase> cases = {
      {"the program reads itself",
       "echo $$ > \"$OUT.pids\"; echo $$ > \"$OUT.reader\"; exec cat <> \"$OUT.fifo\"\n", 1},
      {"it ignores the signal: ended after a while",
       "trap '' TERM; echo $$ > \"$OUT.pids\"; echo $$ > \"$OUT.reader\"; exec cat <> \"$OUT.fifo\"\n", 1},
      {"a pipeline whose reader is a grandchild",
       "echo $$ > \"$OUT.pids\"\n"
       "sh -c 'echo $$ >> \"$OUT.pids\"; echo $$ > \"$OUT.reader\"; exec cat <> \"$OUT.fifo\"' |\n"
       "  sh -c 'echo $$ >> \"$OUT.pids\"; exec cat > /dev/null'\n",
       3},
  };
  ASSERT_EQ(mkfifo((out() + ".fifo").c_str(), 0600), 0);
  setenv("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str(), 1);
  setenv("OUT", out().c_str(), 1);
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((out() + ".pids").c_str());
    unlink((out() + ".reader").c_str());
    script("bin", "viewer.bat", std::string("#!/bin/sh\n") + c.body);
    // The program, with a handler for SIGTERM as the real one has.
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      signal(SIGTERM, end_on_term);
      run({"viewer.bat"});
      _exit(0);
    }
    pid_t reader = 0;
    auto reading = [&] {
      std::string text = read_file(out() + ".reader");
      reader = text.empty() ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
      return reader > 0 && blocked_in_syscall(reader) == SYS_read;
    };
    std::vector<pid_t> pids;
    auto all_noted = [&] {
      pids.clear();
      std::string text = read_file(out() + ".pids");
      for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        pids.push_back(static_cast<pid_t>(std::atol(text.substr(at, nl - at).c_str())));
      return pids.size() == c.processes;
    };
    EXPECT_TRUE(wait_until(reading)) << "the reader did not come to wait on its read";
    EXPECT_TRUE(wait_until(all_noted)) << pids.size() << " processes noted";
    const pid_t group = process_group(reader);
    EXPECT_NE(group, getpgrp()) << "the program runs in a process group of its own";

    ASSERT_EQ(kill(program, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    auto none_left = [&] {
      for (pid_t p : pids)
        if (process_group(p) > 0) return false;
      return group == getpgrp() || live_processes_in_group(group).empty();
    };
    EXPECT_TRUE(wait_until(none_left, 20)) << "processes of the program run are left";
    for (pid_t p : pids)
      if (process_group(p) > 0) kill(p, SIGKILL);
  }
  unsetenv("OUT");
}

}  // namespace
