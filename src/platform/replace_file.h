// Putting a newly written file in the place of another in one step, so that a
// reader finds either the old file or the whole new one, never a part.
#pragma once

#include <cstddef>

namespace platform {

// A temporary name beside path (same directory, so the final rename stays on
// one file system) that no other running process uses: path.<pid>.tmp
bool temp_name_beside(const char* path, char* out, size_t size);
// Makes the finished file at temp durable, gives it the usual permissions and
// renames it to path. False when any step failed; temp is then still there.
bool replace_with(const char* temp, const char* path);

}  // namespace platform
