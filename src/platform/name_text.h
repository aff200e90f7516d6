// File names (UTF-8, as the file system holds them) as Shift_JIS text for the
// screen.
#pragma once

#include <cstddef>

namespace platform {

// Converts name character by character into out (size bytes, zero-terminated).
// A character that Shift_JIS cannot hold, a byte that is not UTF-8 and a
// control character each become one '?'. Stops before a character that would
// not fit whole. Returns the bytes stored.
size_t file_name_to_sjis(const char* name, char* out, size_t size);

}  // namespace platform
