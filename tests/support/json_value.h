// A strict reader of one JSON text (RFC 8259), for checking what the export
// writes: UTF-8 only (no overlong forms, no surrogates), no raw control
// characters in strings, no trailing bytes. Header-only, so that the fuzz
// targets can use it as well as the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Turns a JSON text into a tree of values, or refuses it with a reason and a byte position.
// JsonReader::parse is the way in; it runs a recursive descent in which value() picks the routine
// by the first byte, and object() and array() call value() again for what they hold. All routines
// share one position, which each leaves just past what it read. The first failure returns false
// through every level, and out may then hold a part of the tree.
struct JsonValue {
  enum Type { null, boolean, number, string, array, object } type = null;
  bool flag = false;
  double num = 0;
  std::string text;  // the number's own digits for a number, UTF-8 for a string
  std::vector<JsonValue> items;
  // An object's members in their order: names and values side by side (a
  // vector of pairs would need the type complete here).
  std::vector<std::string> keys;
  // values[i] belongs to keys[i]; both grow together, so they have the same length.
  std::vector<JsonValue> values;

  bool is_null() const { return type == null; }
  // Searches in order, so the first of two equal names wins; the reader keeps duplicates. Gives
  // nullptr for a missing name and for a value that is no object. The pointer leads into values
  // and is good only while that vector stays unchanged.
  const JsonValue* get(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  // Parses text[0, n) as one JSON value; false (with why) when it is not.
  static bool parse(const char* text, size_t n, JsonValue& out, std::string* why = nullptr) {
    JsonReader r(text, n);
    r.skip_ws();
    // Strings and members are added to what out already holds, so out must come in fresh.
    if (!r.value(out, 0)) {
      if (why != nullptr) *why = r.why_ + " at byte " + std::to_string(r.pos_);
      return false;
    }
    r.skip_ws();
    if (r.pos_ != n) {
      if (why != nullptr) *why = "bytes after the value at byte " + std::to_string(r.pos_);
      return false;
    }
    return true;
  }

 private:
  // The bytes are read as unsigned, so that tests such as c >= 0x80 hold where char is signed. The
  // text is not copied and needs no zero at its end, but must outlive the reader.
  JsonReader(const char* t, size_t n) : p_(reinterpret_cast<const unsigned char*>(t)), n_(n) {}

  // Returns false so that a caller can fail in one statement. The position stays where it is, and
  // parse() reports it.
  bool fail(const char* why) {
    why_ = why;
    return false;
  }
  void skip_ws() {
    while (pos_ < n_ && (p_[pos_] == ' ' || p_[pos_] == '\t' || p_[pos_] == '\n' || p_[pos_] == '\r')) ++pos_;
  }
  // Compares the whole word before moving, so a bad literal is reported at its first byte. In
  // "nullx" the word passes and the caller refuses the x.
  bool literal(const char* word) {
    for (size_t i = 0; word[i] != 0; ++i) {
      if (pos_ + i >= n_ || p_[pos_ + i] != static_cast<unsigned char>(word[i])) return fail("bad literal");
    }
    while (*word++ != 0) ++pos_;
    return true;
  }
  bool value(JsonValue& v, int depth) {
    // The outermost value has depth 0, so 65 nested arrays pass and a 66th is refused. This bounds
    // the recursion, and with it the stack, whatever the input.
    if (depth > 64) return fail("nested too deeply");
    if (pos_ >= n_) return fail("value expected");
    switch (p_[pos_]) {
      case '{': return object(v, depth);
      case '[': return array(v, depth);
      case '"': v.type = JsonValue::string; return string(v.text);
      case 't': v.type = JsonValue::boolean; v.flag = true; return literal("true");
      case 'f': v.type = JsonValue::boolean; v.flag = false; return literal("false");
      case 'n': v.type = JsonValue::null; return literal("null");
      // Any other byte is taken for a number, so a stray letter ends as "digit expected".
      default: return number(v);
    }
  }
  bool object(JsonValue& v, int depth) {
    v.type = JsonValue::object;
    ++pos_;
    skip_ws();
    // The empty object is accepted only here. After a comma the loop wants a name, so {"a":1,} is
    // refused.
    if (pos_ < n_ && p_[pos_] == '}') return ++pos_, true;
    for (;;) {
      skip_ws();
      std::string key;
      if (pos_ >= n_ || p_[pos_] != '"' || !string(key)) return fail("member name expected");
      skip_ws();
      if (pos_ >= n_ || p_[pos_] != ':') return fail("':' expected");
      ++pos_;
      skip_ws();
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      // Name and value are stored only once the value has been read whole, which keeps the two
      // vectors in step even when a member fails.
      v.keys.push_back(std::move(key));
      v.values.push_back(std::move(item));
      skip_ws();
      if (pos_ < n_ && p_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < n_ && p_[pos_] == '}') return ++pos_, true;
      return fail("',' or '}' expected");
    }
  }
  bool array(JsonValue& v, int depth) {
    v.type = JsonValue::array;
    ++pos_;
    skip_ws();
    // As with objects, only an empty array may close here; in [1,] the bracket after the comma
    // reaches number() and fails.
    if (pos_ < n_ && p_[pos_] == ']') return ++pos_, true;
    for (;;) {
      skip_ws();
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skip_ws();
      if (pos_ < n_ && p_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < n_ && p_[pos_] == ']') return ++pos_, true;
      return fail("',' or ']' expected");
    }
  }
  bool number(JsonValue& v) {
    v.type = JsonValue::number;
    const size_t start = pos_;
    if (pos_ < n_ && p_[pos_] == '-') ++pos_;
    if (pos_ >= n_ || p_[pos_] < '0' || p_[pos_] > '9') return fail("digit expected");
    // A leading zero stands alone: of 012 only the 0 is read, and the caller then fails on the 1.
    if (p_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < n_ && p_[pos_] >= '0' && p_[pos_] <= '9') ++pos_;
    }
    if (pos_ < n_ && p_[pos_] == '.') {
      ++pos_;
      if (pos_ >= n_ || p_[pos_] < '0' || p_[pos_] > '9') return fail("digit expected after '.'");
      while (pos_ < n_ && p_[pos_] >= '0' && p_[pos_] <= '9') ++pos_;
    }
    if (pos_ < n_ && (p_[pos_] == 'e' || p_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n_ && (p_[pos_] == '+' || p_[pos_] == '-')) ++pos_;
      if (pos_ >= n_ || p_[pos_] < '0' || p_[pos_] > '9') return fail("digit expected in exponent");
      while (pos_ < n_ && p_[pos_] >= '0' && p_[pos_] <= '9') ++pos_;
    }
    // The digits are kept as written because a double cannot hold every integer above 2^53.
    v.text.assign(reinterpret_cast<const char*>(p_ + start), pos_ - start);
    v.num = std::stod(v.text);
    return true;
  }
  // Appends u in the shortest form: U+3042 becomes E3 81 82. Surrogates must not get here;
  // string() joins or refuses them first.
  static void put_utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (u >> 18)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  // Reads exactly four hex digits, four bits each, and leaves the position after them or on the
  // digit that is wrong.
  bool hex4(uint32_t& u) {
    u = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (pos_ >= n_) return fail("short \\u escape");
      unsigned c = p_[pos_];
      u <<= 4;
      if (c >= '0' && c <= '9') u |= c - '0';
      else if (c >= 'a' && c <= 'f') u |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') u |= c - 'A' + 10;
      else return fail("bad \\u escape");
    }
    return true;
  }
  // One UTF-8 character, strictly.
  bool utf8(std::string& out) {
    const unsigned c = p_[pos_];
    size_t len;
    uint32_t u, min;
    if (c < 0x80) return fail("not a lead byte");
    // C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF, so neither is
    // a lead byte. min is the smallest character that needs this length.
    if (c >= 0xC2 && c <= 0xDF) len = 2, u = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, u = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, u = c & 0x07, min = 0x10000;
    else return fail("invalid UTF-8 byte");
    if (pos_ + len > n_) return fail("UTF-8 sequence cut short");
    for (size_t i = 1; i < len; ++i) {
      const unsigned t = p_[pos_ + i];
      if ((t & 0xC0) != 0x80) return fail("invalid UTF-8 continuation");
      u = u << 6 | (t & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 gives 0, below min; ED A0 80 gives the
    // surrogate D800; F4 90 80 80 gives 0x110000.
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return fail("invalid UTF-8 character");
    out.append(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return true;
  }
  // The caller has already seen the opening quote. Text is appended to out, which is not cleared
  // first.
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= n_) return fail("string not closed");
      const unsigned c = p_[pos_];
      if (c == '"') return ++pos_, true;
      if (c < 0x20) return fail("raw control character in a string");
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      if (++pos_ >= n_) return fail("escape cut short");
      const unsigned e = p_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t u;
          if (!hex4(u)) return false;
          // A low half is legal only right after a high one, where it is read below, so one met
          // here has no partner.
          if (u >= 0xDC00 && u <= 0xDFFF) return fail("lone low surrogate");
          if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t lo;
            if (pos_ + 2 > n_ || p_[pos_] != '\\' || p_[pos_ + 1] != 'u') return fail("lone high surrogate");
            pos_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return fail("bad surrogate pair");
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, u);
          break;
        }
        default: return fail("unknown escape");
      }
    }
  }

  const unsigned char* p_;
  size_t n_;
  // The next byte to read; never beyond n_, since each step checks the bound before it moves.
  size_t pos_ = 0;
  std::string why_;
};
