#include "platform/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <climits>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kCapNames[] = {"bel", "civis", "clear", "cnorm", "cr",  "csr",   "cud1",  "cuf",
                                     "cuf1", "cup",  "cuu1",  "el",    "flash", "hpa", "ind",   "indn",
                                     "rev",  "ri",   "setab", "setaf", "sgr0", "smcup", "smkx"};
static_assert(sizeof kCapNames / sizeof kCapNames[0] == static_cast<size_t>(Cap::count));

// The description setupterm read, given up with del_curterm.
TERMINAL* description = nullptr;

}  // namespace

bool read_description(int fd) {
  forget_description();
  int status = 0;
  if (setupterm(nullptr, fd, &status) != OK || cur_term == nullptr) return false;
  description = cur_term;
  return true;
}

void forget_description() {
  if (description == nullptr) return;
  del_curterm(description);
  description = nullptr;
}

const char* terminal_string(const char* name) {
  char* v = tigetstr(const_cast<char*>(name));
  return v == nullptr || v == reinterpret_cast<char*>(-1) ? nullptr : v;
}

int terminal_number(const char* name) { return tigetnum(const_cast<char*>(name)); }

void load_caps(TerminalCaps& caps) {
  caps.colors = terminal_number("colors");
  for (int c = 0; c < static_cast<int>(Cap::count); ++c) caps.strings[c] = terminal_string(kCapNames[c]);
  caps.xenl = tigetflag(const_cast<char*>("xenl")) > 0;
  for (ParamSlot& p : caps.params) p = ParamSlot{};
}

const char* cap_param(TerminalCaps& caps, Cap c, int a, int b) {
  const char* str = cap(caps, c);
  if (str == nullptr) return nullptr;
  const bool keeps = a >= INT16_MIN && a <= INT16_MAX && b >= INT16_MIN && b <= INT16_MAX;
  unsigned h = (static_cast<unsigned>(c) * 0x9E3779B1u) ^ (static_cast<unsigned>(a) * 0x85EBCA77u) ^
               (static_cast<unsigned>(b) * 0xC2B2AE3Du);
  ParamSlot& slot = caps.params[(h ^ (h >> 15)) % kParamSlots];
  if (keeps && slot.cap == static_cast<uint8_t>(c) && slot.a == a && slot.b == b) return slot.text;
  const char* v = tiparm(str, a, b);
  if (v == nullptr) return nullptr;
  size_t n = std::strlen(v);
  if (!keeps || n >= sizeof slot.text) return v;  // tiparm's own buffer, until its next call
  slot.cap = static_cast<uint8_t>(c);
  slot.a = static_cast<int16_t>(a);
  slot.b = static_cast<int16_t>(b);
  slot.len = static_cast<uint8_t>(n);
  std::memcpy(slot.text, v, n + 1);
  return slot.text;
}

bool has_alternate_screen() {
  const char* rmcup = terminal_string("rmcup");
  return rmcup != nullptr && rmcup[0] != 0;
}

void append_plain(char* out, size_t size, size_t& len, const char* text) {
  char plain[256];
  size_t n = 0;
  for (const char* p = text; *p != 0 && n + 1 < sizeof plain; ++p) {
    if (p[0] == '$' && p[1] == '<' && std::strchr(p, '>') != nullptr) {
      p = std::strchr(p, '>');
      continue;
    }
    plain[n++] = *p;
  }
  if (len + n >= size) return;
  std::memcpy(out + len, plain, n);
  len += n;
}

void append_cap(char* out, size_t size, size_t& len, const char* name) {
  const char* cap = terminal_string(name);
  if (cap == nullptr) return;
  append_plain(out, size, len, cap);
}

}  // namespace platform
