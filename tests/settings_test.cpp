// VELDIS.CFG and the temporary path: how a line sets a value, which key wins,
// and which environment string names the temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/log_view.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace {

using testing_support::sjis;
using testing_support::TempDir;

// Pointers to members let one table check different fields: a row names the field and the loop
// reads it as settings.*c.field. The colour rows write theirs out in place.
int16_t Settings::*const kCursor = &Settings::cursor;
int16_t Settings::*const kPage = &Settings::page;
int16_t Settings::*const kChapter = &Settings::chapter;
int16_t Settings::*const kAuthor = &Settings::author;
int16_t Settings::*const kSave = &Settings::save;

// One row of the table in HowALineSetsAValue. Two rows may hold the same text and look at
// different fields, as the "page before chapter" pair does to show that one key was taken and the
// other left alone.
struct ValueCase {
  const char* what;
  std::string file;  // the whole file, LF line ends
  int16_t Settings::*field;
  // Holds what remains after the cut to 16 bits: 70000 - 65536 = 4464, and 40000 - 65536 = -25536.
  int16_t expected;
};

class SettingsFile : public ::testing::Test {
 protected:
  void load(const std::string& bytes) {
    settings = Settings{};
    load_settings_file(settings, dir_.write("VELDIS.CFG", bytes).c_str());
  }
  Settings settings;
  TempDir dir_;
};

TEST_F(SettingsFile, HowALineSetsAValue) {
  const std::string pad(112, 'x');
  const std::vector<ValueCase> cases = {
      {"the key exactly", "page = 1\n", kPage, 1},
      {"no blank before '='", "page=1\n", kPage, 0},
      {"two blanks before '='", "page  = 1\n", kPage, 0},
      {"the key inside a word", "mypage = 1\n", kPage, 1},
      {"keys are lower case", "Page = 1\n", kPage, 0},
      {"a comment line holding a key counts", "# page = 1 opens on the last page\n", kPage, 1},
      {"blanks and tabs before the value", "save =  \t 1\n", kSave, 1},
      {"digits end at the first other byte", "author = 0x\n", kAuthor, 0},
      {"CR LF line ends", "chapter = 1\r\n", kChapter, 1},
      {"a switch refuses 2", "cursor = 1\ncursor = 2\n", kCursor, 1},
      {"a switch refuses -1", "save = 1\nsave = -1\n", kSave, 1},
      {"a switch takes the low 16 bits: 65537 is 1", "page = 65537\n", kPage, 1},
      {"a switch refuses 65538", "page = 1\npage = 65538\n", kPage, 1},
      {"no digits give 0, which a switch takes", "cursor = 1\ncursor = yes\n", kCursor, 0},
      {"an empty value gives 0", "author =\n", kAuthor, 0},
      {"the last accepted line wins", "page = 1\npage = 0\npage = 7\n", kPage, 0},
      {"colours take any value", "csr_color = 200\n", &Settings::csr_color, 200},
      {"a negative colour", "bas_color = -1\n", &Settings::bas_color, -1},
      {"a colour with a sign", "res_color = +6\n", &Settings::res_color, 6},
      {"a colour cut to 16 bits", "del_color = 70000\n", &Settings::del_color, 4464},
      {"a colour above 32767 turns negative", "txt_color = 40000\n", &Settings::txt_color, -25536},
      {"fil_color", "fil_color = 2\n", &Settings::fil_color, 2},
      {"sel_color", "sel_color = 5\n", &Settings::sel_color, 5},
      {"resume", "resume = 1\n", &Settings::resume, 1},
      {"resume is a switch", "resume = 1\nresume = 2\n", &Settings::resume, 1},
      {"marks", "marks = 1\n", &Settings::marks, 1},
      {"marks is a switch", "marks = 1\nmarks = 9\n", &Settings::marks, 1},
      {"marks are off unless set", "page = 1\n", &Settings::marks, 0},
      {"the value follows the line's first '='", "x=1 page = 0\n", kPage, 1},
      {"the first '=' may have no number after it", "page = 1\na= page = 1\n", kPage, 0},
      // The key order decides, not where a key stands in the line.
      {"page before chapter: page set", "chapter = 1 page = 0\n", kPage, 1},
      {"page before chapter: chapter untouched", "chapter = 1 page = 0\n", kChapter, 0},
      {"csr_color before txt_color", "txt_color = 3 csr_color = 9\n", &Settings::csr_color, 3},
      {"csr_color before txt_color: txt untouched", "txt_color = 3 csr_color = 9\n", &Settings::txt_color, 15},
      {"a refused switch does not hand over to a later key", "cursor = 5 save = 1\n", kSave, 0},
      // Lines are read in pieces of at most 118 bytes, each matched alone.
      {"a key after byte 118 is a line of its own", std::string(118, 'x') + "page = 1\n", kPage, 1},
      {"a key cut at byte 118 is lost", std::string(114, 'x') + "page = 1\n", kPage, 0},
      {"a key at the end of a piece reads an empty value", "page = 1\n" + pad + "page = 1\n", kPage, 0},
  };
  for (const ValueCase& c : cases) {
    load(c.file);
    EXPECT_EQ(settings.*c.field, c.expected) << c.what;
  }
}

TEST_F(SettingsFile, LeavesTheDefaultsWhenThereIsNothingToRead) {
  const Settings defaults;
  for (const std::string& file : {std::string(), std::string("# no keys here\n\nspeed = 9600\n")}) {
    load(file);
    EXPECT_EQ(settings.cursor, defaults.cursor);
    EXPECT_EQ(settings.page, 0);
    EXPECT_EQ(settings.chapter, 0);
    EXPECT_EQ(settings.author, 1);
    EXPECT_EQ(settings.save, 0);
    EXPECT_EQ(settings.csr_color, 14);
    EXPECT_EQ(settings.bas_color, 15);
    EXPECT_EQ(settings.res_color, 3);
    EXPECT_EQ(settings.del_color, 4);
    EXPECT_EQ(settings.txt_color, 15);
    EXPECT_EQ(settings.fil_color, 15);
    EXPECT_EQ(settings.sel_color, 14);
    EXPECT_STREQ(settings.shape, "\x81\x9C");
  }
  settings = Settings{};
  settings.page = 1;
  load_settings_file(settings, dir_.file("missing.cfg").c_str());
  EXPECT_EQ(settings.page, 1);  // a missing file changes nothing
  mkdir(dir_.file("adir").c_str(), 0755);
  load_settings_file(settings, dir_.file("adir").c_str());
  EXPECT_EQ(settings.page, 1);
}

TEST_F(SettingsFile, EveryKeyOfAFullFile) {
  // The seven colours all differ from each other and from their defaults, so a key stored in the
  // wrong field shows up. Only the shape line needs converting to Shift_JIS; the rest is plain
  // ASCII.
  load("cursor = 1\npage = 1\nchapter = 1\nauthor = 0\nsave = 1\ncsr_color = 1\nbas_color = 2\n"
       "res_color = 5\ndel_color = 6\ntxt_color = 7\nfil_color = 9\nsel_color = 10\n" +
       sjis("shape = \"◆\"\n"));
  EXPECT_EQ(settings.cursor, 1);
  EXPECT_EQ(settings.page, 1);
  EXPECT_EQ(settings.chapter, 1);
  EXPECT_EQ(settings.author, 0);
  EXPECT_EQ(settings.save, 1);
  EXPECT_EQ(settings.csr_color, 1);
  EXPECT_EQ(settings.bas_color, 2);
  EXPECT_EQ(settings.res_color, 5);
  EXPECT_EQ(settings.del_color, 6);
  EXPECT_EQ(settings.txt_color, 7);
  EXPECT_EQ(settings.fil_color, 9);
  EXPECT_EQ(settings.sel_color, 10);
  EXPECT_EQ(std::string(settings.shape), sjis("◆"));
}

// The mark is the two bytes after the line's first quote, with no look at the closing one: "*" in
// quotes gives the star and the quote behind it. A line that ends sooner gives a shorter mark.
TEST_F(SettingsFile, TheCursorShape) {
  struct Case {
    const char* what;
    std::string file;
    std::string shape;
  };
  const std::vector<Case> cases = {
      {"a double-byte mark", sjis("shape = \"◆\"\n"), sjis("◆")},
      {"the two bytes after the quote, whatever they are", "shape = \"*\"\n", "*\""},
      {"half-width katakana", sjis("shape = \"ｱｲ\"\n"), sjis("ｱｲ")},
      {"the first quote of the line counts", sjis("\"x shape = \"◆\"\n"), "x "},
      {"no quote: the mark stays", sjis("shape = ◆\n"), sjis("●")},
      {"the last line wins", sjis("shape = \"◆\"\nshape = \"■\"\n"), sjis("■")},
      {"a line with an earlier key is not a shape line", sjis("page = 1 shape = \"◆\"\n"), sjis("●")},
      // The line's end never becomes part of the mark: it would move the
      // list's output to the next row.
      {"a quote at the end of the line", "shape = \"\n", ""},
      {"one byte before the line's end", "shape = \"+\n", "+"},
  };
  for (const Case& c : cases) {
    load(c.file);
    EXPECT_EQ(std::string(settings.shape), c.shape) << c.what;
    // The string comparison stops at the first zero byte, so for a mark of no or one byte it says
    // nothing about the third. That byte must stay zero, as it ends a mark of two.
    EXPECT_EQ(settings.shape[2], 0) << c.what;
  }
}

// Where VELDIS.CFG is looked for: beside the program, else in the user's
// configuration directory.
class ConfigPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    save("XDG_CONFIG_HOME");
    save("HOME");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value.second) {
        setenv(name.c_str(), value.first.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, {v != nullptr ? v : "", v != nullptr}});
  }
  // A VELDIS.CFG beside the test program would take precedence over the
  // user's directory; such a build directory cannot run these cases.
  bool beside_program() {
    char path[kPathBytes];
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", dir_.file("nohome").c_str(), 1);
    return settings_file_path(path, sizeof path);
  }
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
  TempDir dir_;
};

TEST_F(ConfigPlace, UserConfigurationDirectory) {
  if (beside_program()) GTEST_SKIP() << "a VELDIS.CFG stands beside the test program";
  mkdir(dir_.file("xdg").c_str(), 0755);
  mkdir(dir_.file("xdg/veldis").c_str(), 0755);
  dir_.write("xdg/veldis/VELDIS.CFG", "page = 1\n");
  mkdir(dir_.file("home").c_str(), 0755);
  mkdir(dir_.file("home/.config").c_str(), 0755);
  mkdir(dir_.file("home/.config/veldis").c_str(), 0755);
  dir_.write("home/.config/veldis/VELDIS.CFG", "chapter = 1\n");
  char path[kPathBytes];

  setenv("XDG_CONFIG_HOME", dir_.file("xdg").c_str(), 1);
  setenv("HOME", dir_.file("home").c_str(), 1);
  ASSERT_TRUE(settings_file_path(path, sizeof path));
  EXPECT_EQ(std::string(path), dir_.file("xdg/veldis/VELDIS.CFG"));
  LogView view;
  load_settings(view);
  EXPECT_EQ(view.settings.page, 1);
  EXPECT_EQ(view.settings.chapter, 0);

  // Without XDG_CONFIG_HOME, or with a relative one, ~/.config is used.
  view.settings = Settings{};
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(settings_file_path(path, sizeof path));
  EXPECT_EQ(std::string(path), dir_.file("home/.config/veldis/VELDIS.CFG"));
  setenv("XDG_CONFIG_HOME", "xdg", 1);
  ASSERT_TRUE(settings_file_path(path, sizeof path));
  EXPECT_EQ(std::string(path), dir_.file("home/.config/veldis/VELDIS.CFG"));
  load_settings(view);
  EXPECT_EQ(view.settings.chapter, 1);
  EXPECT_EQ(view.settings.page, 0);

  // No file anywhere: the defaults.
  view.settings = Settings{};
  setenv("HOME", dir_.file("nohome").c_str(), 1);
  EXPECT_FALSE(settings_file_path(path, sizeof path));
  load_settings(view);
  EXPECT_EQ(view.settings.chapter, 0);
}

struct TempCase {
  const char* what;
  // The strings in environment order, which matters because the first that qualifies wins. These
  // are bare pointers, so long_var and too_long must outlive the table.
  std::vector<const char*> env;
  std::string expected;
};

// A string qualifies when "temp" or "tmp", in any case, lies wholly within its first five bytes:
// XTEMP fills bytes 2 to 5, while in XXTEMP and ATTEMPT the word ends at byte 6. The value gets a
// '/' unless it ends in one, then the file name.
TEST(TempPath, FromTheEnvironment) {
  // 301 characters, and 312 with "/veldis.$$$" added, which must come through uncut.
  const std::string long_dir = "/" + std::string(300, 'd');
  // The value alone is longer than kPathBytes. The result is then the bare file name, not a
  // shortened directory.
  const std::string too_long = "TEMP=/" + std::string(kPathBytes, 'd');
  const std::string long_var = "TMP=" + long_dir;
  const std::vector<TempCase> cases = {
      {"TMP", {"HOME=/home/u", "TMP=/var/tmp"}, "/var/tmp/veldis.$$$"},
      {"a value ending in '/'", {"TEMP=/tmp/"}, "/tmp/veldis.$$$"},
      {"the root", {"TEMP=/"}, "/veldis.$$$"},
      {"an empty value", {"TEMP="}, "/veldis.$$$"},
      {"the first qualifying string wins", {"TMP=/a/", "TEMP=/b/"}, "/a/veldis.$$$"},
      {"an empty first one still wins", {"TEMP=", "TMP=/b"}, "/veldis.$$$"},
      {"TMPDIR qualifies", {"PATH=/bin", "TMPDIR=/run/t"}, "/run/t/veldis.$$$"},
      {"any case", {"Temp=/c"}, "/c/veldis.$$$"},
      {"TEMPLATE before TEMP", {"TEMPLATE=X", "TEMP=/t"}, "X/veldis.$$$"},
      {"\"temp\" within the first five bytes", {"XTEMP=/x"}, "/x/veldis.$$$"},
      {"\"tmp\" within the first five bytes", {"MYTMP=/y"}, "/y/veldis.$$$"},
      {"\"temp\" after the fifth byte", {"XXTEMP=/x", "ATTEMPT=/z"}, "veldis.$$$"},
      {"a name shorter than five bytes", {"T=1", "TMP=/s"}, "/s/veldis.$$$"},
      {"the value after the first '='", {"TMP=/a=b"}, "/a=b/veldis.$$$"},
      {"none qualifies", {"HOME=/home/u", "PATH=/bin"}, "veldis.$$$"},
      {"an empty environment", {}, "veldis.$$$"},
      {"a long directory fits a host path", {long_var.c_str()}, long_dir + "/veldis.$$$"},
      {"a directory too long for the field", {too_long.c_str()}, "veldis.$$$"},
  };
  for (const TempCase& c : cases) {
    std::vector<char*> env;
    for (const char* e : c.env) env.push_back(const_cast<char*>(e));
    // An environment block ends with a null pointer; without it the search would run past the
    // vector.
    env.push_back(nullptr);
    auto view = std::make_unique<LogView>();
    // Old text in the field shows that the path is written even when no string qualifies.
    std::strcpy(view->temp_path, "old");
    make_temp_path_from(*view, env.data());
    EXPECT_EQ(std::string(view->temp_path), c.expected) << c.what;
  }
  auto view = std::make_unique<LogView>();
  // A null block counts as an empty environment.
  make_temp_path_from(*view, nullptr);
  EXPECT_STREQ(view->temp_path, "veldis.$$$");
}

}  // namespace
