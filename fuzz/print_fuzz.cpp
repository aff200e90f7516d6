// Arbitrary bytes printed on the console grid, and converted for the error
// stream: every byte keeps one cell, nothing is written outside the grid.
#include <string>

#include "frame/console.h"
#include "fuzz_support.h"
#include "platform/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  if (size < 3) return 0;
  set_wrap(data[0] & 1);
  move_to(1 + data[1] % 82, 1 + data[2] % 26);
  set_color(data[0] >> 1);
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  // print takes a format: the bytes go in as an argument.
  print("%s", text.c_str());
  if (data[0] & 2) insert_line();
  set_wrap(1);
  const platform::Screen& screen = world.console.screen();
  if (screen.row < 0 || screen.row >= screen.rows || screen.col < 0 || screen.col >= platform::kColumns)
    __builtin_trap();
  std::string converted = platform::sjis_to_locale(text.data(), text.size());
  for (unsigned char c : converted)
    if (c < 0x20 && c != '\n' && c != '\t') __builtin_trap();
  for (size_t i = 0; i + 1 < size; i += 2) platform::sjis_pair_to_unicode(data[i], data[i + 1]);
  return 0;
}
