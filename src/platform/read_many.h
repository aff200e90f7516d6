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

// One read of a batch of reads of different sizes: up to size bytes of the
// file from offset into buf, as one pread would read them; got is the number
// read (short only at the end of the file), -1 on a failure.
struct ReadPart {
  int64_t offset = 0;
  unsigned char* buf = nullptr;
  uint32_t size = 0;
  long got = 0;
};

// For each k < count: up to size bytes of the file from offsets[k] into
// bufs + k * size, as one pread would read them; got[k] is the number read
// (short only at the end of the file), -1 on a failure. The stream does not
// move. Where the system can take the reads as one request they cost one
// call into the kernel for the lot instead of one each.
void text_read_many(ManyReads& m, const TextStream& s, const int64_t* offsets, size_t count, size_t size,
                    unsigned char* bufs, long* got);
// parts[0 … count - 1] read as one batch, through the ring once it holds
// kReadsForRing reads or more.
void text_read_parts(ManyReads& m, const TextStream& s, ReadPart* parts, size_t count);
// The same for a batch that someone waits for, on a page cache that may be
// cold: each read is first tried without waiting (what the page cache holds
// is read at once, at the cost of a pread), and for those that would wait
// the disk is asked for all of them at once before the first waits: about
// one wait for the lot instead of one each.
void text_read_parts_cached_first(ManyReads& m, const TextStream& s, ReadPart* parts, size_t count);
// Whether the kernel's ring can be set up here (else every batch goes one
// pread a read). Tried once.
bool read_ring_available();
