#include "app/program.h"
#include "platform/start_up.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  platform::take_locale();
  platform::prepare_services();
  platform::set_console(&platform::terminal_console());
  return program_entry(argc, argv);
}
