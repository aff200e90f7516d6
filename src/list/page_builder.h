#pragma once

#include <cstdint>

struct LogView;

// Fills the page cache with the entries of page cur_page of the current list.
int16_t build_page(LogView& view);
