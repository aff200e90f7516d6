// Generated logs for the benchmarks.
#pragma once

#include <cstddef>
#include <string>

// Writes a realistic Shift_JIS log with CR LF line ends: `messages` messages
// (base notes, comments with their markers and links, deleted ones, pager
// prompts) filling about `bytes` bytes.
void write_bench_log(const std::string& path, int messages = 2000, size_t bytes = 20u << 20);
