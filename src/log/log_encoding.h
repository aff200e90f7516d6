// Whether a log looks written in another encoding than Shift_JIS: a log
// converted to UTF-8, or kept in EUC-JP, shows garbled on every screen.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextStream;

enum class LogEncoding : uint8_t {
  shift_jis,  // Shift_JIS, or text that gives no sign of another encoding
  utf8,
  euc_jp,
};

// How many bytes from the start of a log are judged.
constexpr size_t kEncodingSample = 32 * 1024;

// The encoding the bytes look like. Only plain signs count: every byte above
// 0x7F is part of a valid character of the other encoding (a character cut
// at the end of the sample aside), and there are at least a few such
// characters. A Shift_JIS title marker or full-width kana is no such
// character, so a Shift_JIS log holding either is never taken for another;
// anything else (ASCII alone, binary) is taken as Shift_JIS too.
LogEncoding guess_log_encoding(const unsigned char* data, size_t n);

// The same for the first kEncodingSample bytes of the open log (up to a
// Ctrl-Z), read without moving the stream.
LogEncoding log_encoding(const TextStream& log);
