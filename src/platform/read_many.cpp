#include "platform/read_many.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__linux__) && defined(__has_include)
#if __has_include(<linux/io_uring.h>)
#include <linux/io_uring.h>
#define VELDIS_IO_URING 1
#endif
#endif

namespace {

constexpr long kPending = -2;

void read_one(const TextStream& s, int64_t offset, unsigned char* buf, size_t size, long& got) {
  for (;;) {
    ssize_t r = ::pread(s.fd, buf, size, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    got = r < 0 ? -1 : static_cast<long>(r);
    return;
  }
}

#ifdef VELDIS_IO_URING

// A submission ring of the kernel's, set up for one batch of reads and taken
// down after it: submissions and completions through shared memory, one
// io_uring_enter for as many reads as the ring holds.
class Ring {
 public:
  static constexpr unsigned kEntries = 256;

  bool open() {
    io_uring_params p;
    std::memset(&p, 0, sizeof p);
    fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, kEntries, &p));
    if (fd_ < 0) return false;
    entries_ = p.sq_entries;
    sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    single_ = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single_ && cq_size_ > sq_size_) sq_size_ = cq_size_;
    sq_ = ::mmap(nullptr, sq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
    if (sq_ == MAP_FAILED) {
      sq_ = nullptr;
      return false;
    }
    if (single_) {
      cq_ = sq_;
    } else {
      cq_ = ::mmap(nullptr, cq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_CQ_RING);
      if (cq_ == MAP_FAILED) {
        cq_ = nullptr;
        return false;
      }
    }
    sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = ::mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) {
      sqes_ = nullptr;
      return false;
    }
    sqes_ = static_cast<io_uring_sqe*>(sqes);
    auto* sq = static_cast<char*>(sq_);
    auto* cq = static_cast<char*>(cq_);
    sq_tail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sq_mask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sq_array_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cq_head_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cq_tail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cq_mask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
  }

  void close() {
    if (sqes_ != nullptr) ::munmap(sqes_, sqes_size_);
    if (cq_ != nullptr && !single_) ::munmap(cq_, cq_size_);
    if (sq_ != nullptr) ::munmap(sq_, sq_size_);
    if (fd_ >= 0) ::close(fd_);
    sqes_ = nullptr;
    cq_ = sq_ = nullptr;
    fd_ = -1;
  }

  unsigned entries() const { return entries_; }

  // Reads ks[0 … n - 1] of the batch; false when the ring failed before all
  // of them came back (those left are still kPending, or were never
  // submitted).
  template <class Reads>
  bool read(int fd, Reads& reads, const size_t* ks, unsigned n) {
    unsigned tail = *sq_tail_;
    for (unsigned i = 0; i < n; ++i) {
      size_t k = ks[i];
      unsigned slot = (tail + i) & sq_mask_;
      io_uring_sqe& e = sqes_[slot];
      std::memset(&e, 0, sizeof e);
      e.opcode = IORING_OP_READ;
      e.fd = fd;
      e.addr = reinterpret_cast<uint64_t>(reads.buf(k));
      e.len = static_cast<uint32_t>(reads.size(k));
      e.off = static_cast<uint64_t>(reads.offset(k));
      e.user_data = k;
      sq_array_[slot] = slot;
    }
    __atomic_store_n(sq_tail_, tail + n, __ATOMIC_RELEASE);
    unsigned to_submit = n;
    unsigned waiting = 0;  // submitted, not yet come back
    while (to_submit > 0 || waiting > 0) {
      long r = ::syscall(__NR_io_uring_enter, fd_, to_submit, to_submit + waiting, IORING_ENTER_GETEVENTS, nullptr, 0);
      if (r < 0 && errno != EINTR) {
        // Nothing more can be submitted; what was submitted still comes back.
        if (waiting == 0) return false;
        to_submit = 0;
        r = ::syscall(__NR_io_uring_enter, fd_, 0, waiting, IORING_ENTER_GETEVENTS, nullptr, 0);
        if (r < 0 && errno != EINTR) return false;
      } else if (r > 0) {
        to_submit -= static_cast<unsigned>(r);
        waiting += static_cast<unsigned>(r);
      }
      unsigned head = *cq_head_;
      unsigned ctail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
      for (; head != ctail; ++head) {
        const io_uring_cqe& c = cqes_[head & cq_mask_];
        reads.got(c.user_data) = c.res < 0 ? -1 : static_cast<long>(c.res);
        --waiting;
      }
      __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
    }
    return true;
  }

 private:
  int fd_ = -1;
  unsigned entries_ = 0;
  bool single_ = false;
  void* sq_ = nullptr;
  void* cq_ = nullptr;
  io_uring_sqe* sqes_ = nullptr;
  size_t sq_size_ = 0, cq_size_ = 0, sqes_size_ = 0;
  unsigned* sq_tail_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* sq_array_ = nullptr;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
};

// One ring at a time, lent to a run of batches: nothing on the heap.
Ring the_ring;
bool ring_lent = false;

#endif

}  // namespace

void many_reads_end(ManyReads& m) {
#ifdef VELDIS_IO_URING
  if (m.ring != nullptr) {
    static_cast<Ring*>(m.ring)->close();
    ring_lent = false;
  }
#endif
  m.ring = nullptr;
  m.ring_failed = false;
}

namespace {

// The batch of text_read_many: one size, the buffers one after another.
struct EvenReads {
  const int64_t* offsets;
  size_t each;
  unsigned char* bufs;
  long* gots;
  int64_t offset(size_t k) const { return offsets[k]; }
  unsigned char* buf(size_t k) const { return bufs + k * each; }
  size_t size(size_t k) const {
    (void)k;
    return each;
  }
  long& got(size_t k) const { return gots[k]; }
};

// The batch of text_read_parts.
struct PartReads {
  ReadPart* parts;
  int64_t offset(size_t k) const { return parts[k].offset; }
  unsigned char* buf(size_t k) const { return parts[k].buf; }
  size_t size(size_t k) const { return parts[k].size; }
  long& got(size_t k) const { return parts[k].got; }
};

// Each read taken from the page cache where it holds all of it, without
// waiting for the disk, until one would wait: a read tried so costs about as
// much as the ring's setting up where the page cache does not hold it (it
// starts the disk's read), so the page cache is taken to be cold from there
// on and the rest is left to be read another way. The number still to read.
size_t read_cached(const TextStream& s, PartReads& reads, size_t count) {
  size_t left = 0;
  bool cold = false;
  for (size_t k = 0; k < count; ++k) {
    if (reads.got(k) != kPending) continue;
    if (cold) {
      ++left;
      continue;
    }
#if defined(__linux__) && defined(RWF_NOWAIT)
    iovec v{reads.buf(k), reads.size(k)};
    ssize_t r;
    do {
      r = ::preadv2(s.fd, &v, 1, static_cast<off_t>(reads.offset(k)), RWF_NOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r >= 0 && static_cast<size_t>(r) < reads.size(k)) {
      // Short: the end of the file, or a page of the rest not yet read.
      iovec rest{reads.buf(k) + r, reads.size(k) - static_cast<size_t>(r)};
      ssize_t more;
      do {
        more = ::preadv2(s.fd, &rest, 1, static_cast<off_t>(reads.offset(k) + r), RWF_NOWAIT);
      } while (more < 0 && errno == EINTR);
      if (more == 0) {
        reads.got(k) = static_cast<long>(r);
        continue;
      }
      r = -1;  // read again as a whole, by a read that waits
      errno = 0;
    }
    if (r >= 0) {
      reads.got(k) = static_cast<long>(r);
      continue;
    }
    // Only a read that would have waited from its start says the page cache
    // is cold.
    if (errno == EAGAIN) cold = true;
#else
    (void)s;
    cold = true;
#endif
    ++left;
  }
  return left;
}

// Every read of the batch marked to do (a failure at once where there is no
// file or no offset); false when there is nothing to read.
template <class Reads>
bool mark_pending(const TextStream& s, Reads& reads, size_t count) {
  for (size_t k = 0; k < count; ++k) reads.got(k) = (s.fd < 0 || reads.offset(k) < 0) ? -1 : kPending;
  return s.fd >= 0 && count > 0;
}

// The reads still to do, one pread each.
template <class Reads>
void read_pending(const TextStream& s, Reads& reads, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (reads.got(k) == kPending) read_one(s, reads.offset(k), reads.buf(k), reads.size(k), reads.got(k));
  }
}

template <class Reads>
void read_batch(ManyReads& m, const TextStream& s, Reads& reads, size_t count, size_t ring_from, bool sizes_fit) {
  if (!mark_pending(s, reads, count)) return;
#ifdef VELDIS_IO_URING
  // A few reads cost less one by one than the ring's setting up.
  if (m.ring == nullptr && !m.ring_failed && !ring_lent && count >= ring_from && sizes_fit) {
    if (the_ring.open()) {
      m.ring = &the_ring;
      ring_lent = true;
    } else {
      the_ring.close();
      m.ring_failed = true;
    }
  }
  if (m.ring != nullptr && sizes_fit) {
    Ring& ring = *static_cast<Ring*>(m.ring);
    size_t ks[Ring::kEntries];
    size_t k = 0;
    while (k < count) {
      // The reads still to do, as many as the ring holds.
      unsigned n = 0;
      for (; k < count && n < ring.entries() && n < Ring::kEntries; ++k) {
        if (reads.got(k) == kPending) ks[n++] = k;
      }
      if (n == 0) break;
      if (!ring.read(s.fd, reads, ks, n)) {
        // Not to be tried again: what is left is read one by one.
        many_reads_end(m);
        m.ring_failed = true;
        break;
      }
    }
  }
#else
  (void)m;
  (void)ring_from;
  (void)sizes_fit;
#endif
  // What the ring did not read (none, or it failed).
  read_pending(s, reads, count);
}

}  // namespace

void text_read_many(ManyReads& m, const TextStream& s, const int64_t* offsets, size_t count, size_t size,
                    unsigned char* bufs, long* got) {
  EvenReads reads{offsets, size, bufs, got};
  read_batch(m, s, reads, count, kReadsForRing, size <= UINT32_MAX);
}

void text_read_parts(ManyReads& m, const TextStream& s, ReadPart* parts, size_t count) {
  PartReads reads{parts};
  read_batch(m, s, reads, count, kReadsForRing, true);
}

void text_read_parts_cached_first(ManyReads& m, const TextStream& s, ReadPart* parts, size_t count) {
  (void)m;
  PartReads reads{parts};
  if (!mark_pending(s, reads, count)) return;
  if (read_cached(s, reads, count) > 0) {
    // What the page cache lacks is asked of the disk for all the reads at
    // once, each without a wait (the kernel reads it ahead); the reads then
    // wait one by one, the later ones mostly for nothing. The ring would
    // read them side by side as well, but setting it up and its workers'
    // first start cost several times the disk's own wait here.
    for (size_t k = 0; k < count; ++k) {
      if (reads.got(k) != kPending) continue;
      ::posix_fadvise(s.fd, static_cast<off_t>(reads.offset(k)), static_cast<off_t>(reads.size(k)),
                      POSIX_FADV_WILLNEED);
    }
  }
  read_pending(s, reads, count);
}

bool read_ring_available() {
#ifdef VELDIS_IO_URING
  static const bool available = [] {
    if (ring_lent) return true;  // one is set up now
    const bool opened = the_ring.open();
    the_ring.close();
    return opened;
  }();
  return available;
#else
  return false;
#endif
}
