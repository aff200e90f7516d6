#include <clocale>

#include "frame/program.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::set_console(&platform::terminal_console());
  return program_entry(argc, argv);
}
