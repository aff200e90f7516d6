// The index cache beside a log (its name with ".IDX").
#pragma once

#include <cstdint>

struct LogView;

// 0 when the cache belonged to the log and filled the index; 1 when not used.
int16_t read_index_file(LogView& view);
void write_index_file(LogView& view);
// The cache's name for view.log_path, into out.
void index_file_name(const char* log_path, char* out, unsigned size);
