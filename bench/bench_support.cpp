#include "bench_support.h"

#include <fstream>

// Placeholder until the generator is written.
void write_bench_log(const std::string& path, int, size_t) { std::ofstream out(path, std::ios::binary); }
