// DOS text streams: line pieces of at most N bytes with carriage returns
// dropped and Ctrl-Z ending the file, raw positions that seek back to the same
// piece, the end-of-file state as fgets and feof give it, refusing what is not
// a regular file, CR LF output, and file stamps in local time.
#include "platform/text_stream.h"
#include "platform/read_many.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/proc_state.h"
#include "support/scenario.h"

using testing_support::blocked_in_syscall;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::wait_until;

namespace {

struct Piece {
  int64_t pos;
  std::string text;
  bool eof;
  bool operator==(const Piece& o) const { return pos == o.pos && text == o.text && eof == o.eof; }
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
  os << "{" << p.pos << ", \"";
  for (unsigned char c : p.text) {
    if (c == '\n') {
      os << "\\n";
    } else if (c == '\r') {
      os << "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      os << "\\x" << hex[c >> 4] << hex[c & 15];
    } else {
      os << c;
    }
  }
  return os << "\", " << (p.eof ? "eof" : "more") << "}";
}

// The reading rules written out plainly, byte by byte, to hold the stream to.
class Reference {
 public:
  explicit Reference(std::string bytes) : bytes_(std::move(bytes)) {}
  void seek(int64_t pos) {
    pos_ = static_cast<size_t>(pos);
    eof_ = ctrl_z_ = false;
  }
  Piece read(size_t max) {
    Piece p{static_cast<int64_t>(pos_), "", false};
    if (ctrl_z_) {
      eof_ = true;
    } else {
      while (p.text.size() < max) {
        if (pos_ >= bytes_.size()) {
          eof_ = true;
          break;
        }
        unsigned char b = static_cast<unsigned char>(bytes_[pos_]);
        if (b == 0x1A) {
          eof_ = ctrl_z_ = true;
          break;
        }
        ++pos_;
        if (b == '\r') continue;
        p.text.push_back(static_cast<char>(b));
        if (b == '\n') break;
      }
    }
    p.eof = eof_;
    return p;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool ctrl_z_ = false;
};

// TextStream holds its buffer: too large for the stack of every test.
std::unique_ptr<TextStream> open_stream(const std::string& path) {
  auto s = std::make_unique<TextStream>();
  if (!text_open(*s, path.c_str())) return nullptr;
  return s;
}

Piece read_piece(TextStream& s, int max) {
  std::vector<char> buf(static_cast<size_t>(max) + 1, '#');
  Piece p{text_tell(s), "", false};
  int n = text_read(s, buf.data(), max);
  p.text.assign(buf.data(), static_cast<size_t>(n));
  p.eof = text_eof(s);
  EXPECT_EQ(buf[static_cast<size_t>(n)], 0) << "not terminated";
  return p;
}

// Every piece up to and including the first read that returns nothing.
std::vector<Piece> read_all(TextStream& s, int max) {
  std::vector<Piece> out;
  for (int guard = 0; guard < 100000; ++guard) {
    out.push_back(read_piece(s, max));
    if (out.back().text.empty()) break;
  }
  return out;
}

TEST(TextStream, PiecesPositionsAndEndOfFile) {
  struct Case {
    const char* what;
    std::string bytes;
    int max;
    std::vector<Piece> pieces;
  };
  const std::string z = "\x1A";
  const Case cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", 5, {{0, "ab\n", false}, {4, "cd\n", false}, {8, "", true}}},
      {"LF lines and empty lines",
       "\n\nx\n",
       5,
       {{0, "\n", false}, {1, "\n", false}, {2, "x\n", false}, {4, "", true}}},
      {"a long line in pieces of N bytes",
       "abcdefghijkl\r\n",
       5,
       {{0, "abcde", false}, {5, "fghij", false}, {10, "kl\n", false}, {14, "", true}}},
      {"a line of exactly N bytes leaves its line feed for an empty piece",
       "abcde\r\nf\r\n",
       5,
       {{0, "abcde", false}, {5, "\n", false}, {7, "f\n", false}, {10, "", true}}},
      {"carriage returns inside a line are dropped, not counted",
       "ab\rcde\rf\n",
       5,
       {{0, "abcde", false}, {6, "f\n", false}, {9, "", true}}},
      {"several carriage returns before the line feed",
       "a\r\r\r\nb\n",
       5,
       {{0, "a\n", false}, {5, "b\n", false}, {7, "", true}}},
      {"a carriage return alone ends nothing", "a\rb\n", 5, {{0, "ab\n", false}, {4, "", true}}},
      {"a last line without a line feed comes back with the end of the file set",
       "ab\ncd",
       5,
       {{0, "ab\n", false}, {3, "cd", true}, {5, "", true}}},
      {"a last line of exactly N bytes does not look past itself", "abcde", 5, {{0, "abcde", false}, {5, "", true}}},
      {"a full piece before a trailing carriage return", "abcde\r", 5, {{0, "abcde", false}, {5, "", true}}},
      {"a trailing carriage return after text", "ab\r", 5, {{0, "ab", true}, {3, "", true}}},
      {"Ctrl-Z in the middle ends the file",
       "ab\ncd" + z + "ef\n",
       5,
       {{0, "ab\n", false}, {3, "cd", true}, {5, "", true}}},
      {"Ctrl-Z at the start of a line", "ab\n" + z + "=== <0001>\n", 5, {{0, "ab\n", false}, {3, "", true}}},
      {"Ctrl-Z after a carriage return", "ab\r" + z, 5, {{0, "ab", true}, {3, "", true}}},
      {"an empty file", "", 5, {{0, "", true}}},
      {"a header line as the last line yields nothing more",
       "=== <0001>\r\n",
       81,
       {{0, "=== <0001>\n", false}, {12, "", true}}},
      {"an 81-byte line in the scan's reads",
       std::string(81, 'x') + "\r\n=\r\n",
       81,
       {{0, std::string(81, 'x'), false}, {81, "\n", false}, {83, "=\n", false}, {86, "", true}}},
      {"an 82-byte line in 80-byte reads",
       std::string(82, 'y') + "\n",
       80,
       {{0, std::string(80, 'y'), false}, {80, "yy\n", false}, {83, "", true}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("case.log", c.bytes);
    auto s = open_stream(path);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(text_eof(*s));
    EXPECT_EQ(read_all(*s, c.max), c.pieces);
    // Reading on after the end gives nothing again.
    EXPECT_EQ(read_piece(*s, c.max).text, "");
    EXPECT_TRUE(text_eof(*s));
    // Every position seeks back to its piece.
    for (const Piece& p : c.pieces) {
      ASSERT_TRUE(text_seek(*s, p.pos));
      EXPECT_FALSE(text_eof(*s));
      EXPECT_EQ(read_piece(*s, c.max), p);
    }
    text_close(*s);
  }
}

// Files larger than the buffer, with carriage returns, line feeds and Ctrl-Z
// at random places (a lone carriage return at the buffer's edge among them),
// read as the reference reads them, then read again from positions taken on
// the way, both inside the buffer and far from it.
TEST(TextStream, LargeFilesMatchTheReferenceAcrossBufferBoundaries) {
  TempDir dir;
  std::mt19937 rng(20261220);
  const size_t kBuf = TextStream::kBufferSize;
  struct Layout {
    const char* what;
    size_t size;
    std::vector<std::pair<size_t, char>> fixed;  // bytes placed at offsets
  };
  const Layout layouts[] = {
      {"a lone CR as the buffer's last byte", 3 * kBuf + 100, {{kBuf - 1, '\r'}, {kBuf, 'x'}, {kBuf + 1, '\n'}}},
      {"CR LF split by the buffer's edge", 2 * kBuf + 7, {{kBuf - 1, '\r'}, {kBuf, '\n'}}},
      {"LF as the first byte of a buffer", 2 * kBuf + 7, {{kBuf - 1, 'a'}, {kBuf, '\n'}}},
      {"a Ctrl-Z late in the file", 3 * kBuf, {{2 * kBuf + 5, '\x1A'}}},
      // The last, short buffer ends in a CR; behind it in memory lie the
      // previous buffer's bytes, an LF among them, which must not count.
      {"a CR as the file's last byte", kBuf + 10, {{10, '\n'}, {kBuf + 9, '\r'}, {kBuf + 8, 'a'}}},
      {"random bytes", 4 * kBuf + 321, {}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    std::string bytes(l.size, 'a');
    for (char& c : bytes) {
      int r = static_cast<int>(rng() % 100);
      c = r < 3 ? '\n' : r < 6 ? '\r' : r < 8 ? '\x82' : static_cast<char>('a' + r % 26);
    }
    for (const auto& [offset, byte] : l.fixed) bytes[offset] = byte;
    std::string path = dir.write("big.log", bytes);
    for (int max : {81, 80, 31, 7, 1}) {
      SCOPED_TRACE("pieces of " + std::to_string(max));
      auto s = open_stream(path);
      ASSERT_NE(s, nullptr);
      Reference ref(bytes);
      std::vector<Piece> got;
      for (;;) {
        Piece want = ref.read(static_cast<size_t>(max));
        Piece p = read_piece(*s, max);
        ASSERT_EQ(p, want) << "piece " << got.size();
        got.push_back(p);
        if (p.text.empty()) break;
      }
      // Seek back to pieces taken on the way: in random order, so seeks land
      // inside the buffer, before it and after it.
      for (int k = 0; k < 300; ++k) {
        const Piece& p = got[rng() % got.size()];
        ASSERT_TRUE(text_seek(*s, p.pos));
        ref.seek(p.pos);
        ASSERT_EQ(read_piece(*s, max), p);
        ASSERT_EQ(ref.read(static_cast<size_t>(max)), p);
        // The piece after it follows as the reference reads it.
        ASSERT_EQ(read_piece(*s, max), ref.read(static_cast<size_t>(max)));
      }
      text_close(*s);
    }
  }
}

// A stop finder of more stops, as the search has: besides the three of plain
// reading, a 'b' right after an 'a' (the byte in front read at p[-1], also
// the one before a block, which the buffer keeps in its margin) and every
// '#'.
struct PairStops {
  size_t find(const unsigned char* p, size_t len) const {
    for (size_t i = 0; i < len; ++i) {
      const unsigned char b = p[i];
      if (b == '\n' || b == '\r' || b == kTextEndByte || b == '#' || (b == 'b' && p[i - 1] == 'a')) return i;
    }
    return len;
  }
};

// Pieces cut with a stop finder of the caller's from a reader beside a
// stream, in a small buffer of the test's read 64 bytes first, then 4096 at a
// time (so that blocks end at 64, 4160, 8256, 12352, 16448): each is the
// piece text_read gives, its bytes where the piece reader says, marked when
// a stop of the finder's own or a lone carriage return stood in it, also
// when a block's edge splits it.
TEST(TextStream, PiecesCutWithAStopFinderAcrossBlocks) {
  TempDir dir;
  std::mt19937 rng(7);
  constexpr size_t kCapacity = 4096;
  struct Layout {
    const char* what;
    std::vector<std::pair<size_t, std::string>> fixed;  // bytes placed at offsets
  };
  const Layout layouts[] = {
      {"CR LF split by a block's edge", {{63, "\r\n"}, {4159, "\r\n"}, {12351, "\r\n"}}},
      {"a pair split by a block's edge (its first byte in the margin)",
       {{55, "\n" + std::string(7, 'x') + "ab\n"}, {8247, "\n" + std::string(7, 'x') + "ab\n"}}},
      {"a lone CR as a block's last byte", {{4159, "\rx"}, {16447, "\rx"}}},
      {"a piece split by a block's edge", {{4100, std::string(100, 'y') + "\n"}, {8200, std::string(90, 'y') + "\n"}}},
      {"a Ctrl-Z as a block's first byte", {{8256, "\x1A"}}},
      {"random bytes", {}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    std::string bytes(5 * kCapacity + 77, 'a');
    for (char& c : bytes) {
      int r = static_cast<int>(rng() % 100);
      c = r < 3 ? '\n' : r < 4 ? '\r' : r < 5 ? '#' : r < 8 ? 'a' : r < 11 ? 'b' : static_cast<char>('c' + r % 20);
    }
    for (const auto& [offset, text] : l.fixed) bytes.replace(offset, text.size(), text);
    std::string path = dir.write("stops.log", bytes);
    auto log = open_stream(path);
    ASSERT_NE(log, nullptr);
    std::vector<unsigned char> storage(TextStream::kMargin + kCapacity + TextStream::kSlack, 0xEE);
    auto s = std::make_unique<TextStream>();
    text_open_beside(*s, *log, storage.data() + TextStream::kMargin, kCapacity, 64);
    Reference ref(bytes);
    for (int guard = 0; guard < 100000; ++guard) {
      const int64_t pos = text_tell(*s);
      const Piece want = ref.read(80);
      char copy[80];
      TextPiece piece;
      const bool more = text_piece(*s, PairStops{}, 80, copy, piece);
      std::string got(piece.text, static_cast<size_t>(piece.len));
      if (piece.line_end) got += '\n';
      ASSERT_EQ((Piece{pos, got, !more}), want);
      const auto* at = reinterpret_cast<const unsigned char*>(piece.text);
      const unsigned char* buffer = text_buffer(*s);
      EXPECT_TRUE(piece.text == copy || (at >= buffer && at + piece.len <= buffer + kCapacity)) << "at " << pos;
      // What the piece spans in the file; the finder's own stops and lone
      // carriage returns in it.
      bool own_stop = false;
      for (int64_t k = pos; k < text_tell(*s); ++k) {
        const char b = bytes[static_cast<size_t>(k)];
        own_stop |= b == '#' || (b == 'b' && k > 0 && bytes[static_cast<size_t>(k) - 1] == 'a') ||
                    (b == '\r' && bytes[static_cast<size_t>(k) + 1] != '\n');
      }
      EXPECT_TRUE(!own_stop || piece.marked) << "at " << pos;
      if (want.text.empty()) break;
    }
    text_close(*s);
    text_close(*log);
  }
}

// Readers beside a stream, on its descriptor: each keeps its own place, also
// in threads of their own and with a smaller buffer, and reads what the stream
// alone reads; closing a reader leaves the stream open. Moving past a line
// feed stops at its limit.
TEST(TextStream, ReadersBesideAStreamKeepTheirOwnPlaces) {
  TempDir dir;
  std::mt19937 rng(5);
  std::string bytes(3 * TextStream::kBufferSize + 777, 'a');
  for (char& c : bytes) {
    int r = static_cast<int>(rng() % 100);
    c = r < 2 ? '\n' : r < 4 ? '\r' : static_cast<char>('a' + r % 26);
  }
  std::string path = dir.write("beside.log", bytes);
  auto main_stream = open_stream(path);
  ASSERT_NE(main_stream, nullptr);
  // The pieces from a few places, as one stream reads them.
  const int64_t starts[] = {0, 1, 4095, 70000, static_cast<int64_t>(bytes.size()) - 5};
  auto pieces_from = [&](TextStream& s, int64_t at) {
    std::vector<Piece> out;
    text_seek(s, at);
    for (Piece p = read_piece(s, 81); !p.text.empty(); p = read_piece(s, 81)) out.push_back(p);
    return out;
  };
  std::vector<std::vector<Piece>> alone;
  for (int64_t at : starts) alone.push_back(pieces_from(*main_stream, at));
  // The same side by side, each reader in a thread, the stream in this one.
  std::vector<std::future<std::vector<Piece>>> side;
  std::vector<std::unique_ptr<TextStream>> readers;
  for (size_t k = 0; k < std::size(starts); ++k) {
    readers.push_back(std::make_unique<TextStream>());
    text_open_beside(*readers.back(), *main_stream, k % 2 ? 4096 : TextStream::kBufferSize);
    side.push_back(std::async(std::launch::async, pieces_from, std::ref(*readers.back()), starts[k]));
  }
  EXPECT_EQ(pieces_from(*main_stream, 70000), alone[3]);
  for (size_t k = 0; k < side.size(); ++k) EXPECT_EQ(side[k].get(), alone[k]) << "from " << starts[k];
  for (auto& r : readers) text_close(*r);
  EXPECT_TRUE(text_is_open(*main_stream));
  EXPECT_EQ(pieces_from(*main_stream, 1), alone[1]);
  EXPECT_EQ(text_size(*main_stream), static_cast<int64_t>(bytes.size()));

  // Past the next line feed, looking only in front of limit - 1.
  std::string path2 = dir.write("lines.log", "ab\ncd\r\n\x1a" + std::string(100000, 'x') + "\nz");
  auto s = open_stream(path2);
  ASSERT_NE(s, nullptr);
  struct Skip {
    int64_t from, limit;
    bool found;
    int64_t at;  // where it stands when found
  } skips[] = {{0, 10, true, 3}, {0, 4, true, 3}, {0, 3, false, 0}, {2, 4, true, 3},
               {3, 100, true, 7}, {7, 100, false, 0}, {7, 100009, false, 0}, {7, 100010, true, 100009},
               {100009, 200000, false, 0}};
  for (const Skip& k : skips) {
    ASSERT_TRUE(text_seek(*s, k.from));
    EXPECT_EQ(text_skip_line(*s, k.limit), k.found) << k.from << " to " << k.limit;
    if (k.found) {
      EXPECT_EQ(text_tell(*s), k.at) << k.from << " to " << k.limit;
    }
  }
}

TEST(TextStream, SeekingFarAndBackKeepsEveryPiece) {
  TempDir dir;
  // Numbered lines over several buffers; a line straddles each buffer edge.
  std::string bytes;
  std::vector<int64_t> starts;
  for (int i = 0; bytes.size() < 5 * TextStream::kBufferSize; ++i) {
    starts.push_back(static_cast<int64_t>(bytes.size()));
    bytes += "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 90), '-') + "\r\n";
  }
  std::string path = dir.write("lines.log", bytes);
  auto s = open_stream(path);
  ASSERT_NE(s, nullptr);
  std::vector<Piece> first;
  for (int64_t start : starts) {
    (void)start;
    first.push_back(read_piece(*s, 81));
  }
  // Positions are raw offsets: each 81-byte piece starts a line here, or is
  // the rest of a long one.
  EXPECT_EQ(first[0].pos, 0);
  EXPECT_EQ(first[1].pos, starts[1]);
  // The last line, then the first, then one in the middle, then one near a
  // buffer edge: seeks outside the buffer and inside it.
  const size_t picks[] = {first.size() - 1, 0, first.size() / 2, first.size() / 2 + 1, 1};
  for (size_t k : picks) {
    ASSERT_TRUE(text_seek(*s, first[k].pos));
    EXPECT_EQ(read_piece(*s, 81), first[k]) << "piece " << k;
  }
  // A seek past the end gives the end of the file; seeking back clears it.
  ASSERT_TRUE(text_seek(*s, static_cast<int64_t>(bytes.size()) + 1000));
  EXPECT_EQ(read_piece(*s, 81).text, "");
  EXPECT_TRUE(text_eof(*s));
  ASSERT_TRUE(text_seek(*s, 0));
  EXPECT_FALSE(text_eof(*s));
  EXPECT_EQ(read_piece(*s, 81), first[0]);
  EXPECT_FALSE(text_seek(*s, -1));
  text_close(*s);
  EXPECT_FALSE(text_is_open(*s));
  EXPECT_FALSE(text_seek(*s, 0));
  EXPECT_EQ(read_piece(*s, 81).text, "");
}

// Reads in a batch give what one pread each gives: for a handful (read one
// by one), for more than the kernel's ring takes at once, at offsets in any
// order, across the end of the file, past it and before its start; of one
// size and of many, through the ring's threshold and from the page cache
// first.
TEST(TextStream, ReadsInABatchGiveWhatPreadGives) {
  TempDir dir;
  std::mt19937 rng(1414);
  std::string bytes(300000, 0);
  for (char& c : bytes) c = static_cast<char>(rng());
  std::string path = dir.write("scattered.bin", bytes);
  auto s = open_stream(path);
  ASSERT_NE(s, nullptr);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  constexpr size_t kSize = 82;
  for (size_t count : {size_t{1}, kReadsForRing - 1, kReadsForRing, size_t{257}, size_t{700}}) {
    SCOPED_TRACE("reads: " + std::to_string(count));
    std::vector<int64_t> offsets(count);
    for (size_t k = 0; k < count; ++k) offsets[k] = static_cast<int64_t>(rng() % (bytes.size() + 200));
    offsets[0] = static_cast<int64_t>(bytes.size()) - 10;  // cut by the end
    if (count > 2) offsets[1] = static_cast<int64_t>(bytes.size()) + 5;  // past it
    if (count > 3) offsets[2] = -1;  // before the start: a failure
    if (count > 4) offsets[3] = 0;
    std::vector<unsigned char> bufs(count * kSize, 0xEE);
    std::vector<long> got(count, 12345);
    ManyReads reads;
    text_read_many(reads, *s, offsets.data(), count, kSize, bufs.data(), got.data());
    // A second batch through the same ring.
    std::vector<unsigned char> again(count * kSize, 0xEE);
    std::vector<long> got_again(count, 12345);
    text_read_many(reads, *s, offsets.data(), count, kSize, again.data(), got_again.data());
    many_reads_end(reads);
    EXPECT_EQ(got_again, got);
    EXPECT_EQ(again, bufs);
    for (size_t k = 0; k < count; ++k) {
      unsigned char want[kSize];
      long want_got = offsets[k] < 0 ? -1 : static_cast<long>(::pread(fd, want, kSize, offsets[k]));
      ASSERT_EQ(got[k], want_got) << "read " << k << " at " << offsets[k];
      if (want_got > 0) {
        ASSERT_EQ(std::memcmp(bufs.data() + k * kSize, want, static_cast<size_t>(want_got)), 0) << "read " << k;
      }
    }
  }
  // Reads of different sizes, in one batch through the ring's threshold and
  // in one of reads tried from the page cache first, with the file's pages
  // dropped from it before (where the system lets them go) so that some of
  // them wait for the disk.
  for (bool cached_first : {false, true}) {
    SCOPED_TRACE(cached_first ? "page cache first" : "by the ring's threshold");
    for (size_t count : {size_t{1}, size_t{40}, kReadsForRing, size_t{300}}) {
      SCOPED_TRACE("reads: " + std::to_string(count));
      std::vector<ReadPart> parts(count);
      std::vector<std::vector<unsigned char>> bufs(count);
      for (size_t k = 0; k < count; ++k) {
        const uint32_t size = 1 + static_cast<uint32_t>(rng() % 5000);
        bufs[k].assign(size, 0xEE);
        parts[k] = ReadPart{static_cast<int64_t>(rng() % (bytes.size() + 200)), bufs[k].data(), size, 12345};
      }
      parts[0].offset = static_cast<int64_t>(bytes.size()) - 10;  // cut by the end
      if (count > 2) parts[1].offset = -1;  // a failure
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ManyReads reads;
      if (cached_first) {
        text_read_parts_cached_first(reads, *s, parts.data(), count);
      } else {
        text_read_parts(reads, *s, parts.data(), count);
      }
      many_reads_end(reads);
      for (size_t k = 0; k < count; ++k) {
        std::vector<unsigned char> want(parts[k].size);
        long want_got = parts[k].offset < 0 ? -1 : static_cast<long>(::pread(fd, want.data(), want.size(), parts[k].offset));
        ASSERT_EQ(parts[k].got, want_got) << "read " << k << " at " << parts[k].offset;
        if (want_got > 0) {
          ASSERT_EQ(std::memcmp(bufs[k].data(), want.data(), static_cast<size_t>(want_got)), 0) << "read " << k;
        }
      }
    }
  }
  // The stream has not moved.
  EXPECT_EQ(text_tell(*s), 0);
  ::close(fd);
  text_close(*s);
  std::vector<int64_t> one{0};
  std::vector<long> got(1, 0);
  unsigned char buf[kSize];
  ManyReads reads;
  text_read_many(reads, *s, one.data(), 1, kSize, buf, got.data());
  many_reads_end(reads);
  EXPECT_EQ(got[0], -1) << "a closed stream reads nothing";
}

TEST(TextStream, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sub = dir.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string target = dir.write("target.log", "x\n");
  std::string link = dir.file("link.log");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  auto s = std::make_unique<TextStream>();
  // The open either returns or sleeps in the kernel until a writer comes.
  std::atomic<pid_t> opener{0};
  auto opened = std::async(std::launch::async, [&] {
    opener = static_cast<pid_t>(syscall(SYS_gettid));
    return text_open(*s, fifo.c_str());
  });
  auto returned = [&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  wait_until([&] { return returned() || (opener != 0 && blocked_in_syscall(getpid(), opener) == SYS_openat); });
  if (!returned()) {
    // Release the blocked open before failing.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    opened.wait();
    if (fd >= 0) ::close(fd);
    FAIL() << "opening a FIFO blocked";
  }
  EXPECT_FALSE(opened.get());
  EXPECT_FALSE(text_is_open(*s));
  EXPECT_FALSE(text_open(*s, sub.c_str()));
  EXPECT_FALSE(text_open(*s, "/dev/null"));
  EXPECT_FALSE(text_open(*s, dir.file("missing.log").c_str()));
  // A link to a regular file is that file.
  ASSERT_TRUE(text_open(*s, link.c_str()));
  EXPECT_EQ(read_piece(*s, 80).text, "x\n");
  text_close(*s);
}

// Why an open failed, as the program reports it: nothing for a path where
// nothing stands, the system's English reason for the rest.
TEST(TextStream, SaysWhyAnOpenFailed) {
  TempDir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sub = dir.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string plain = dir.write("plain.log", "x\n");
  std::string locked = dir.write("locked.log", "x\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  struct Case {
    std::string path;
    const char* reason;  // null: none given
  };
  std::vector<Case> cases = {
      {dir.file("missing.log"), nullptr},
      {dir.file("nodir/a.log"), nullptr},
      {sub, "Is a directory"},
      {fifo, "Not a regular file"},
      {"/dev/null", "Not a regular file"},
      {plain + "/a.log", "Not a directory"},
  };
  // Root reads a file without permissions.
  if (geteuid() != 0) cases.push_back({locked, "Permission denied"});
  auto s = std::make_unique<TextStream>();
  for (const Case& c : cases) {
    EXPECT_FALSE(text_open(*s, c.path.c_str())) << c.path;
    const char* got = text_open_failure(*s);
    if (c.reason == nullptr) {
      EXPECT_EQ(got, nullptr) << c.path << ": " << got;
    } else {
      EXPECT_STREQ(got, c.reason) << c.path;
    }
    // A good open after it leaves no reason behind.
    ASSERT_TRUE(text_open(*s, plain.c_str()));
    EXPECT_EQ(text_open_failure(*s), nullptr);
    text_close(*s);
  }

  // No descriptor left: a child with its limit at the first free descriptor.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int next = ::open("/dev/null", O_RDONLY);
    if (next < 0) _exit(2);
    ::close(next);
    struct rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    auto t = std::make_unique<TextStream>();
    if (text_open(*t, plain.c_str())) _exit(4);
    const char* why = text_open_failure(*t);
    _exit(why != nullptr && std::strcmp(why, "Too many open files") == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3: the limit could not be set; 4: it opened; 5: another reason";
}

TEST(TextWriter, WritesCrLfLineEnds) {
  TempDir dir;
  std::string path = dir.file("out.txt");
  auto w = std::make_unique<TextWriter>();
  ASSERT_TRUE(writer_open(*w, path.c_str(), WriteMode::replace));
  writer_puts(*w, "a\nb");
  writer_put(*w, "\nc\n", 3);
  writer_printf(*w, "%04d %s\n", 12, "x");
  ASSERT_TRUE(writer_close(*w));
  EXPECT_EQ(read_file(path), "a\r\nb\r\nc\r\n0012 x\r\n");

  // More than the writer's buffer, with line ends on its edge; replacing
  // truncates what stood there.
  ASSERT_TRUE(writer_open(*w, path.c_str(), WriteMode::replace));
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    writer_puts(*w, "\n");
    expected += "\r\n";
    if (i % 3 == 0) {
      writer_puts(*w, "line");
      expected += "line";
    }
  }
  ASSERT_TRUE(writer_close(*w));
  EXPECT_EQ(read_file(path), expected);

  // Read back as a text stream: the CRs vanish again.
  ASSERT_TRUE(writer_open(*w, path.c_str(), WriteMode::replace));
  writer_puts(*w, "one\ntwo\n");
  ASSERT_TRUE(writer_close(*w));
  auto s = open_stream(path);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_all(*s, 80), (std::vector<Piece>{{0, "one\n", false}, {5, "two\n", false}, {10, "", true}}));
  text_close(*s);
}

TEST(TextWriter, ExclusiveModeCreatesOnlyANewPrivateFile) {
  TempDir dir;
  auto w = std::make_unique<TextWriter>();
  std::string fresh = dir.file("new.tmp");
  ASSERT_TRUE(writer_open(*w, fresh.c_str(), WriteMode::exclusive));
  writer_puts(*w, "x\n");
  ASSERT_TRUE(writer_close(*w));
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing file is refused and left as it was.
  EXPECT_FALSE(writer_open(*w, fresh.c_str(), WriteMode::exclusive));
  EXPECT_FALSE(writer_close(*w));
  EXPECT_EQ(read_file(fresh), "x\r\n");

  // A link is refused whether it leads anywhere or not; nothing is created
  // through it.
  std::string target = dir.write("target.txt", "keep");
  std::string link = dir.file("link.tmp");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(writer_open(*w, link.c_str(), WriteMode::exclusive));
  EXPECT_EQ(read_file(target), "keep");
  std::string dangling = dir.file("dangling.tmp");
  std::string nowhere = dir.file("nowhere.txt");
  ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(writer_open(*w, dangling.c_str(), WriteMode::exclusive));
  EXPECT_NE(access(nowhere.c_str(), F_OK), 0);

  // A directory that cannot be written into: the open fails.
  EXPECT_FALSE(writer_open(*w, dir.file("no/such/dir.tmp").c_str(), WriteMode::replace));
}

TEST(TextWriter, AFormattedTextTooLongFailsTheWrite) {
  TempDir dir;
  auto w = std::make_unique<TextWriter>();
  std::string path = dir.file("long.txt");
  ASSERT_TRUE(writer_open(*w, path.c_str(), WriteMode::replace));
  std::string huge(5000, 'h');
  writer_printf(*w, "%s\n", huge.c_str());
  EXPECT_FALSE(writer_close(*w));
}

class LocalTime : public ::testing::Test {
 protected:
  LocalTime() {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
  }
  ~LocalTime() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(LocalTime, FileStampsAreTheModificationTimeInLocalTime) {
  TempDir dir;
  std::string path = dir.write("stamp.log", "x\n");
  // 1991-05-12 14:45:31 UTC.
  tm utc{};
  utc.tm_year = 91;
  utc.tm_mon = 4;
  utc.tm_mday = 12;
  utc.tm_hour = 14;
  utc.tm_min = 45;
  utc.tm_sec = 31;
  time_t when = timegm(&utc);
  timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);

  struct Case {
    const char* tz;
    int hour, day;
  };
  const Case cases[] = {{"UTC0", 14, 12}, {"JST-9", 23, 12}, {"EST5", 9, 12}, {"NZST-12", 2, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    const uint16_t time_word = static_cast<uint16_t>(c.hour << 11 | 45 << 5 | 31 / 2);
    const uint16_t date_word = static_cast<uint16_t>((1991 - 1980) << 9 | 5 << 5 | c.day);
    auto s = open_stream(path);
    ASSERT_NE(s, nullptr);
    DosStamp stamp = text_stamp(*s);
    EXPECT_EQ(stamp.time, time_word);
    EXPECT_EQ(stamp.date, date_word);
    text_close(*s);
    DosStamp by_path;
    ASSERT_TRUE(file_stamp(path.c_str(), by_path));
    EXPECT_EQ(by_path.time, time_word);
    EXPECT_EQ(by_path.date, date_word);
  }
  DosStamp none;
  EXPECT_FALSE(file_stamp(dir.file("missing").c_str(), none));
}

}  // namespace
