// The terminal's keys: the bytes the terminal sends, decoded against the key
// sequences the terminal's terminfo description names (and a few of the
// decoder's own) and the locale's characters, and mapped through one table
// onto PC-98 key words.
//
// The decoder's bytes and its waits come from outside (KeyInput): the terminal
// console gives it poll(2) and read(2) on standard input, a test gives it
// bytes that arrive at named times on a clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

namespace platform {

// How long the rest of a sequence (or of a character) cut off is waited for,
// from the last byte that came.
constexpr int kEscDelayMs = 25;
// What one read of the terminal takes at most.
constexpr size_t kInputBytes = 256;

// A key read from the terminal.
struct QueuedKey {
  uint16_t key;
  bool shift;
  uint32_t ch = 0;  // the character typed, Unicode; 0 for a key without one
};

// Where the decoder's bytes come from.
struct KeyInput {
  void* context = nullptr;
  // Waits up to timeout_ms (0: only a look) for bytes to read: 1 when some
  // wait, 0 when none came in time, -1 the end or an error, -2 a signal came.
  int (*poll)(void* context, int timeout_ms) = nullptr;
  // Reads up to n bytes, waiting for the first one without limit: the count,
  // -1 the end or an error, -2 a signal came.
  long (*read)(void* context, unsigned char* to, size_t n) = nullptr;
  // Whether the terminal's size changed since the last call.
  bool (*size_changed)(void* context) = nullptr;
};

// The decoder: its input and the bytes read and not yet decoded.
struct KeyDecoder {
  KeyInput input;
  unsigned char in[kInputBytes] = {};
  size_t pos = 0;  // the bytes pos … len are read and not yet decoded
  size_t len = 0;
};

// What one look at the input gave.
enum class KeyRead : uint8_t {
  key,      // a key, in out
  resize,   // the terminal's size changed
  nothing,  // bytes that make no key (a sequence no row names, cut off): dropped
  none,     // no bytes within the time given, or the input has ended
};

// Reads the next key, waiting up to timeout_ms for its first byte (-1: no
// limit; 0: only what waits already). A size change is answered first. Bytes
// are read all that waits at once, so a key costs one system call; the rest of
// a key sequence or a character cut off is waited for kEscDelayMs after each
// byte, and an ESC with nothing after it in that time is the Escape key.
KeyRead read_terminal_key(KeyDecoder& d, int timeout_ms, QueuedKey& out);

// The bytes read and not yet decoded forgotten.
inline void forget_input(KeyDecoder& d) { d.pos = d.len = 0; }

// Reads the key sequences from the terminal's description (setupterm's
// current terminal), with the modified keys of the xterm and rxvt styles that
// a description may not name; called once when the terminal is taken over.
// Without a description only the table's own sequences are known.
void load_terminal_keys();

}  // namespace platform
