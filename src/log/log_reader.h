// Reading a log by its format's rules: the message walk (which pieces of a
// message the reader shows, and where the message ends), which the text
// loader, the search and the export share. The pieces themselves are the text
// stream's (platform/text_stream.h: text_read, or text_piece with a stop
// finder of the caller's).
#pragma once

#include <cstddef>
#include <cstring>

#include "log/log_format.h"

// A message read piece by piece from its header line: pager prompts are
// dropped without taking a place, and the second boundary line met (its own
// header line counted) ends it, as does the end of the file. The loader keeps
// at most kMessagePieces pieces of it.
struct MessageWalk {
  int kept = 0;
  int boundaries = 0;

  enum Take { keep, drop, end };
  // A piece of n bytes: those up to its first zero byte count, its line feed
  // or not, as in the zero-terminated slot the loader fills.
  Take take(const char* piece, size_t n) {
    if (n == 0) return keep;
    if (piece[0] == '-' && holds_pager_text(piece, strnlen(piece, n))) return drop;
    if (piece[0] == '=' && holds(piece, strnlen(piece, n), kMarkBoundary, sizeof kMarkBoundary - 1) && ++boundaries == 2) {
      return end;
    }
    return keep;
  }
  // The same on a zero-terminated piece.
  Take take(const char* piece) {
    if (is_pager_prompt(piece)) return drop;
    if (is_boundary_line(piece) && ++boundaries == 2) return end;
    return keep;
  }

 private:
  // The marks mostly stand at the piece's start (a boundary line's "=== "):
  // looked for there first, before the search over the piece.
  static bool holds(const char* text, size_t n, const char* what, size_t what_n) {
    if (n >= what_n && std::memcmp(text, what, what_n) == 0) return true;
    return memmem(text, n, what, what_n) != nullptr;
  }
  static bool holds_pager_text(const char* text, size_t n);
};
