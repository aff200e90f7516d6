#include <new>

#include "app/program.h"
#include "frame/console.h"
#include "platform/start_up.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  platform::take_locale();
  platform::prepare_services();
  platform::set_console(&platform::terminal_console());
  // Memory that runs out anywhere is the memory message and exit code 1,
  // the terminal given back first.
  try {
    return program_entry(argc, argv);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}
