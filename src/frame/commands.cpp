#include "frame/commands.h"

#include <cstdio>
#include <cstring>

// Unused slots of a row hold scan::none and are refused first, so an empty slot matches no key
// word.
bool key_matches(const CommandKey& want, KeyWord key) {
  if (want.scan == scan::none || want.scan != scan_of(key)) return false;
  return want.character == 0 || want.character == char_of(key);
}

const char* key_name(const CommandKey& key) {
  static const struct {
    uint8_t scan;
    const char* name;
  } kNames[] = {
      {scan::esc, "Esc"},         {scan::enter, "Enter"},      {scan::space, "Space"},  {scan::roll_up, "PageDown"},
      {scan::roll_down, "PageUp"}, {scan::up, "Up"},            {scan::down, "Down"},    {scan::left, "Left"},
      {scan::right, "Right"},     {scan::home, "Home"},        {scan::end, "End"},      {scan::f1, "F1"},            {scan::f2, "F2"},        {scan::f3, "F3"},
      {scan::f4, "F4"},           {scan::f5, "F5"},            {scan::f6, "F6"},        {scan::f7, "F7"},
      {scan::f8, "F8"},           {scan::f9, "F9"},            {scan::f10, "F10"},
  };
  if (key.scan == scan::slash) return key.character == '?' ? "?" : "/";
  for (const auto& n : kNames) {
    if (n.scan == key.scan) return n.name;
  }
  static const char kLetterNames[26][2] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                           "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  static const char kSmallLetterNames[26][2] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                                "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  for (int k = 0; k < 26; ++k) {
    if (scan::kLetters[k] != key.scan) continue;
    // A letter of either case is named in capitals; one told apart by its
    // case, as typed.
    if (key.character == 'a' + k) return kSmallLetterNames[k];
    return kLetterNames[k];
  }
  return "?";
}

void keys_text(const CommandInfo& info, char* out, size_t size) {
  size_t used = 0;
  out[0] = 0;
  for (const CommandKey& k : info.keys) {
    if (k.scan == scan::none) continue;
    int n = std::snprintf(out + used, size - used, "%s%s%s", used > 0 ? " " : "",
                          info.shift == Shift::held ? "Shift+" : "", key_name(k));
    // A name that does not fit is left cut and ends the list: with size 8, "F1 PageDown" becomes
    // "F1 Page".
    if (n < 0 || static_cast<size_t>(n) >= size - used) break;
    used += static_cast<size_t>(n);
  }
}

const char* label_of(const CommandSheet& sheet, int fkey) {
  for (size_t k = 0; k < sheet.count; ++k) {
    if (sheet[k].fkey == fkey && sheet[k].label != nullptr) return sheet[k].label;
  }
  return nullptr;
}
