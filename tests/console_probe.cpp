// A test program that drives the terminal console directly, so the terminal
// backend can be tried end to end without the program's screens.
//
//   console_probe SCRIPT
//
// SCRIPT holds one command per line (its texts in Shift_JIS):
//   at COLUMN ROW        move_to
//   color N              set_color
//   attr WORD            set_attr (decimal or 0x…)
//   wrap 0|1             set_wrap
//   p TEXT               print the rest of the line as it is
//   x HEX…               print the bytes given in hex (any byte, ESC included)
//   nl                   print "\r\n"
//   insert               insert_line
//   clear                clear_screen
//   fkeys own|none       set_fkeys with the program's table or an empty one
//   fkey N TEXT          set_fkey
//   labels MODE          set_fkey_labels: 0 the list's, 1 the reader's
//   keyrow ROW           the row that shows the keys read (default: the last)
//
// Then it reads keys until Q: each key word is shown in hex with the SHIFT
// state and a count, "key=1C0D shift=0 n=3". A few upper-case letters act:
//   S  the reader's one-line step forward: "\r\n" on the last row, a new line
//      on the row above
//   P  every text row drawn again (as a page of the reader)
//   F  a message for the error stream (kept until the terminal is given back)
//   X  a message for the error stream, then exit(3)
//   K  a crash (SIGSEGV)
// The process id is shown on the key row at column 60 for the signal tests.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/program.h"
#include "frame/commands.h"
#include "list/list_screen.h"
#include "reader/reader.h"
#include "frame/console.h"
#include "platform/terminal.h"

namespace {

constexpr char kMemoryMessage[] = "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n";

int number(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 0)); }

std::string from_hex(const std::string& hex) {
  std::string out;
  unsigned value = 0;
  int digits = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) continue;
    value = value << 4 | static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<char>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

void print_bytes(const std::string& bytes) { print("%s", bytes.c_str()); }

int run_script(const char* path, int& key_row) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t space = line.find(' ');
    std::string cmd = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (cmd == "at") {
      size_t sp = rest.find(' ');
      move_to(number(rest.substr(0, sp)), number(rest.substr(sp + 1)));
    } else if (cmd == "color") {
      set_color(number(rest));
    } else if (cmd == "attr") {
      set_attr(number(rest));
    } else if (cmd == "wrap") {
      set_wrap(number(rest));
    } else if (cmd == "p") {
      print_bytes(rest);
    } else if (cmd == "x") {
      print_bytes(from_hex(rest));
    } else if (cmd == "nl") {
      print("\r\n");
    } else if (cmd == "insert") {
      insert_line();
    } else if (cmd == "clear") {
      clear_screen();
    } else if (cmd == "fkeys") {
      static const uint8_t kNone[kFkeyTableBytes] = {};
      set_fkeys(rest == "own" ? program_fkeys() : kNone);
    } else if (cmd == "fkey") {
      size_t sp = rest.find(' ');
      set_fkey(number(rest.substr(0, sp)), sp == std::string::npos ? "" : rest.substr(sp + 1).c_str());
    } else if (cmd == "labels") {
      set_fkey_labels(number(rest) == 1 ? reader_commands() : list_commands());
    } else if (cmd == "keyrow") {
      key_row = number(rest);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_probe SCRIPT\n");
    return 2;
  }
  platform::set_console(&platform::terminal_console());
  if (!console_begin()) return 1;
  set_cursor(0);
  get_fkeys(saved_fkeys);
  int rows = console_rows();
  int key_row = rows;
  if (run_script(argv[1], key_row) != 0) {
    console_end();
    std::fprintf(stderr, "console_probe: cannot read %s\n", argv[1]);
    return 2;
  }
  set_attr(0);
  set_color(7);
  move_to(60, key_row);
  print("pid=%d", static_cast<int>(getpid()));

  int count = 0;
  int step = 0;
  int page = 0;
  for (;;) {
    KeyWord k = read_key();
    if (scan_of(k) == scan::resize) continue;  // the grid took the new rows; the probe's rows stay
    int shift = shift_state();
    ++count;
    set_attr(0);
    set_color(7);
    move_to(1, key_row);
    print("key=%04X shift=%d n=%d   ", k, shift & 1, count);
    if (scan_of(k) == scan::q) break;
    switch (k & 0xFF) {
      case 'S':
        ++step;
        move_to(1, rows);
        print("\r\n");
        move_to(1, rows - 1);
        print("step %d %s", step, std::string(60, '=').c_str());
        break;
      case 'P':
        ++page;
        for (int r = 1; r < rows; ++r) {
          move_to(1, r);
          print("page %d row %02d %s", page, r, std::string(60, static_cast<char>('a' + (r + page) % 26)).c_str());
        }
        break;
      case 'F':
        report_error(kMemoryMessage);
        break;
      case 'X':
        report_error(kMemoryMessage);
        std::exit(3);
      case 'K':
        std::raise(SIGSEGV);
        break;
      default:
        break;
    }
  }
  set_fkeys(saved_fkeys);
  set_cursor(1);
  console_end();
  return 0;
}
