// Shared ground of the fuzz targets: a LogView on the in-memory console, and
// fuzz input as a file the program can open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/log_view.h"
#include "support/memory_console.h"

struct FuzzWorld {
  FuzzWorld();
  platform::MemoryConsole console{24};
  LogView* view;
};

// The one world of a fuzz process, made on first use.
FuzzWorld& fuzz_world();

// Writes data to a file in memory and returns a path that opens it.
std::string fuzz_file(const uint8_t* data, size_t size);
