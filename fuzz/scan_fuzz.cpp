// The block scan against the piece scan: on every log the same entries, the
// same offsets and the same numbers. The input is a small program that builds
// the log from the pieces the two scans can disagree on: header lines, lines
// of 79 … 83 and 161 … 163 bytes with a header text at a piece boundary, CR CR
// LF, lone CRs, Ctrl-Z, padding that puts the next line at a buffer's edge,
// raw bytes, and an end with or without a line feed. The block scan runs
// twice: by one thread, and divided into parts scanned side by side whose
// size the input's last byte chooses, so that the parts end anywhere.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "log/scan_log.h"
#include "platform/text_stream.h"

namespace {

struct Scanned {
  int n;
  int32_t offsets[kMaxEntries];
  int16_t numbers[kMaxEntries];
};

Scanned first, second, third;

void compare(const Scanned& a, const Scanned& b, const char* way) {
  if (a.n != b.n) {
    std::fprintf(stderr, "scan_fuzz: %d entries by pieces, %d %s\n", a.n, b.n, way);
    __builtin_trap();
  }
  for (int i = 0; i < a.n; ++i) {
    if (a.offsets[i] != b.offsets[i] || a.numbers[i] != b.numbers[i]) {
      std::fprintf(stderr, "scan_fuzz: entry %d differs: %d@%d against %d@%d %s\n", i, a.numbers[i], a.offsets[i],
                   b.numbers[i], b.offsets[i], way);
      __builtin_trap();
    }
  }
}

void scan_into(const std::string& path, int (*scan)(LogView&, const ScanWatch&), Scanned& out) {
  LogView& view = *fuzz_world().view;
  if (!text_open(view.log, path.c_str())) std::abort();
  out.n = scan(view, ScanWatch{});
  for (int i = 0; i < out.n; ++i) {
    out.offsets[i] = view.all_offsets[i];
    out.numbers[i] = view.all_numbers[i];
  }
  text_close(view.log);
}

std::string header(unsigned n) {
  char line[48];
  std::snprintf(line, sizeof line, "=== <%04u> 91/05/12 23:45, PCS%05u (x)", n % 100000, n % 100000);
  return line;
}

std::string build(const uint8_t* data, size_t size) {
  std::string log;
  const size_t edge = TextStream::kBufferSize;
  for (size_t i = 0; i < size; ++i) {
    uint8_t op = data[i];
    uint8_t arg = i + 1 < size ? data[i + 1] : 0;
    switch (op % 10) {
      case 0: log += header(arg) + "\r\n"; ++i; break;
      case 1: {  // a line of 79 … 83 bytes, a header text from a byte near 81
        size_t length = 79 + arg % 5, at = 78 + arg / 5 % 6;
        std::string line = std::string(at, 'x') + header(arg);
        line.resize(length, 'y');
        log += line + ((arg & 0x80) ? "\n" : "\r\n");
        ++i;
        break;
      }
      case 2: {  // 161 … 163 bytes, the header text near 162
        size_t length = 161 + arg % 3, at = 160 + arg / 3 % 5;
        std::string line = std::string(at, '=') + header(arg);
        line.resize(length, 'z');
        log += line + "\r\n";
        ++i;
        break;
      }
      case 3: log += "\r\r\n"; break;
      case 4: log += "\r"; break;
      case 5: if (arg % 4 == 0) log += "\x1a"; ++i; break;
      case 6: {  // padding so that the next line starts arg bytes before an edge
        size_t target = (log.size() / edge + 1) * edge - arg % 100;
        if (target > log.size() + 2 && target < 4 * edge) log += std::string(target - log.size() - 2, 'p') + "\r\n";
        ++i;
        break;
      }
      case 7: log += "= <"; break;
      case 8: {  // raw bytes
        size_t take = arg % 16;
        for (size_t k = 0; k < take && i + 2 + k < size; ++k) log += static_cast<char>(data[i + 2 + k]);
        i += 1 + take;
        break;
      }
      default: log += "\r\n"; break;
    }
  }
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string log = build(data, size);
  std::string path = fuzz_file(reinterpret_cast<const uint8_t*>(log.data()), log.size());
  scan_into(path, scan_log_by_pieces, first);
  set_scan_parts(1, 1);
  scan_into(path, scan_log, second);
  compare(first, second, "by one thread");
  // Parts of 1 … 4096 bytes (at most 4 of them), AVX2 or SSE2 passes.
  uint8_t last = size > 0 ? data[size - 1] : 0;
  set_scan_parts(4, 1 + static_cast<int64_t>(log.size() * (last & 0x7F) / 128));
  set_scan_avx2((last & 0x80) == 0);
  scan_into(path, scan_log, third);
  set_scan_avx2(true);
  compare(first, third, "in parts");
  return 0;
}
