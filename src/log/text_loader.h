// Loading one message's text into the line buffers, and which of them the
// reader shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct LogView;

inline constexpr char kEndSentinel[] = "|end|";

// What the reader shows of a message's loaded lines, going down from the
// line it starts at: a line is shown when the line after it holds no end
// sentinel. The first line after the start that holds one (the sentinel
// written after the message's last line, or a body line holding the same
// text) ends what is shown, so the line just before it is not shown either.
// A line with no line after it (the last of the slots) is shown. The search
// holds a message to the same rule, fed its pieces as the loader keeps them.
struct ShownLines {
  bool ended = false;

  // The next line after the start (its bytes up to its first zero, at most
  // n): true when the line before it is shown.
  bool next(const char* line, size_t n) {
    if (!ended) ended = holds_sentinel(line, strnlen(line, n));
    return !ended;
  }

 private:
  // Most lines hold no '|' at all: that is all most of them cost.
  static bool holds_sentinel(const char* line, size_t n) {
    constexpr size_t kLen = sizeof kEndSentinel - 1;
    const char* end = line + n;
    for (const char* p = line; end - p >= static_cast<ptrdiff_t>(kLen);) {
      p = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p) - (kLen - 1)));
      if (p == nullptr) return false;
      if (std::memcmp(p, kEndSentinel, kLen) == 0) return true;
      ++p;
    }
    return false;
  }
};

// The line after the last one the reader shows from line `first` on (the
// lines first … result − 1 are shown), looking at no more than `most`
// lines.
int shown_lines_end(const LogView& view, int first, int most);

// Fills view.lines from the log's current position: the number of lines before
// the sentinel, or 700 when the message filled every slot.
int16_t load_message_text(LogView& view);
// True when slot k holds the sentinel (a plain substring test).
bool slot_is_end(const LogView& view, int k);
int16_t close_log(LogView& view);
