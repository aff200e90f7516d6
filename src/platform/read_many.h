// Many short reads of one file at scattered offsets, as one batch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_stream.h"

// What a run of batches shares: the kernel's ring, set up by the first batch
// that uses it and taken down by many_reads_end.
struct ManyReads {
  void* ring = nullptr;
  bool ring_failed = false;
};
void many_reads_end(ManyReads& m);

// Batches of fewer reads go one pread each: setting up the kernel's ring
// costs about as much as 40 to 50 preads from the page cache.
constexpr size_t kReadsForRing = 64;

// For each k < count: up to size bytes of the file from offsets[k] into
// bufs + k * size, as one pread would read them; got[k] is the number read
// (short only at the end of the file), -1 on a failure. The stream does not
// move. Where the system can take the reads as one request they cost one
// call into the kernel for the lot instead of one each.
void text_read_many(ManyReads& m, const TextStream& s, const int64_t* offsets, size_t count, size_t size,
                    unsigned char* bufs, long* got);
