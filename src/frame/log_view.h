// The one state record of the program, and the capacities it is built around.
#pragma once

#include <cstdint>

#include "platform/text_stream.h"

constexpr int kMaxEntries = 2000;   // index entries of a log
constexpr int kLineSlots = 700;     // line buffers of a loaded message
constexpr int kLineBytes = 82;      // bytes per line buffer (80 + line feed + zero)
constexpr int kPageSlots = 40;      // page cache slots
constexpr int kHistoryMax = 100;    // reading history entries
constexpr int kPathBytes = 4096;    // host path fields

using LineBuffer = char[kLineBytes];

struct LogView {
  TextStream log;
  int32_t* offsets = nullptr;       // [kMaxEntries] current list
  int16_t* numbers = nullptr;       // [kMaxEntries]
  int32_t* all_offsets = nullptr;   // [kMaxEntries] full list
  int16_t* all_numbers = nullptr;   // [kMaxEntries]
  LineBuffer* lines = nullptr;      // [kLineSlots]
  char filter_id[50] = {};
  char page_names[kPageSlots][20] = {};
  char page_ids[kPageSlots][20] = {};
  char page_titles[kPageSlots][80] = {};
  char page_dates[kPageSlots][10] = {};
  int16_t* page_numbers = nullptr;  // [kPageSlots]
  int16_t* page_kinds = nullptr;    // [kPageSlots]
  int16_t last_index = 0;
  int16_t all_last_index = 0;
  int16_t cur_page = 0;
  int16_t cur_row = 0;
  int16_t* history = nullptr;       // positions 0 … kHistoryMax
  int16_t history_depth = 0;
  int16_t page_count = 0;
  int16_t filtered = 0;             // use set_filtered / get_filtered
  char temp_path[kPathBytes] = {};
  DosStamp log_stamp;
  DosStamp new_log_stamp;
  char home_dir[kPathBytes] = {};
  char log_path[kPathBytes] = {};
  char file_spec[kPathBytes] = {};
  int16_t reopen = 0;
};

// List entries per page; the reader shows lines_per_page + 1 text rows.
extern int16_t lines_per_page;

inline void set_filtered(LogView& view, int16_t value) { view.filtered = value; }
inline int16_t get_filtered(const LogView& view) { return view.filtered; }

// Obtains the separately allocated arrays, zero-filled. False when any failed.
bool allocate_index_arrays(LogView& view);
// Obtains the 700 line buffers. False when they could not be had.
bool allocate_line_buffers(LogView& view);
void release_buffers(LogView& view);
