// The search on arbitrary log bytes and an arbitrary typed text: the pass
// over the log must mark exactly the messages whose header line or one of the
// lines the reader shows holds the text (of the lines the text loader keeps,
// each whose next line holds no "|end|", up to the first such line; the last
// slot has none after it), the reader's own search must find the same, and
// every match of a line must lie inside it, start on a character and really
// match there. Offsets may point anywhere in the file, as a cache of another
// log would give them.
//
// Input: byte 0 the text's length (0 … 60), byte 1 the entry count (1 … 32),
// then the text, two bytes per offset, then the log.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "log/text_loader.h"
#include "search/matcher.h"
#include "search/narrow.h"
#include "search/prompt.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "search_fuzz: %s\n", what);
  __builtin_trap();
}

constexpr size_t kHead = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  if (size < kHead) return 0;
  const size_t text_len = data[0] % (search::kMaxTextBytes + 1);
  const int count = 1 + data[1] % 32;
  if (size < kHead + text_len + 2 * static_cast<size_t>(count)) return 0;
  const auto* text = reinterpret_cast<const char*>(data + kHead);
  const uint8_t* offsets = data + kHead + text_len;
  const uint8_t* log = offsets + 2 * count;
  const size_t log_size = size - kHead - text_len - 2 * static_cast<size_t>(count);

  // The text as the prompt would take it: byte by byte, what it refuses left out.
  search::PromptText typed;
  for (size_t k = 0; k < text_len; ++k) search::prompt_key(typed, keys::unknown, text + k, 1);
  if (typed.len > search::kMaxTextBytes) fail("the prompt kept more than 60 bytes");

  search::Needle needle;
  if (!search::compile_needle(text, text_len, needle)) return 0;

  for (int i = 0; i < count; ++i) {
    unsigned raw = offsets[2 * i] | (offsets[2 * i + 1] << 8);
    int32_t offset = static_cast<int32_t>(raw % (log_size + 16));
    view.offsets[i] = view.all_offsets[i] = offset;
    view.numbers[i] = view.all_numbers[i] = static_cast<int16_t>(i);
  }
  view.last_index = view.all_last_index = static_cast<int16_t>(count - 1);
  std::string path = fuzz_file(log, log_size);
  if (!text_open(view.log, path.c_str())) fail("the log cannot be opened");

  uint8_t keep[kMaxEntries];
  const int marked = search::mark_matching_entries(view, needle, keep, search::SearchWatch{});
  int expected = 0;
  for (int i = 0; i < count; ++i) {
    text_seek(view.log, view.offsets[i]);
    const int lines = load_message_text(view);
    auto line_holds = [&](int k) {
      size_t start = 0, length = 0;
      return search::find_in_line(needle, view.lines[k], strnlen(view.lines[k], kLineBytes), start, length);
    };
    // The header line, then the lines the reader shows after it.
    bool holds = lines > 0 && line_holds(0);
    int shown_end = 0;
    if (lines > 0) {
      while (shown_end < kLineSlots &&
             !(shown_end + 1 < kLineSlots && std::strstr(view.lines[shown_end + 1], kEndSentinel) != nullptr)) {
        ++shown_end;
      }
    }
    for (int k = 1; k < shown_end && !holds; ++k) holds = line_holds(k);
    if (lines > 0 && shown_lines_end(view, 0, kLineSlots) != shown_end) fail("the lines shown disagree");
    if (holds != (keep[i] != 0)) fail("the pass over the log and the lines the reader shows disagree");
    if (holds != (search::find_line_from(view, needle, 0, lines) >= 0)) fail("the reader's search disagrees");
    expected += holds ? 1 : 0;
    for (int k = 0; k < lines && k < kLineSlots; ++k) {
      const char* line = view.lines[k];
      const size_t n = strnlen(line, kLineBytes);
      search::MatchSpan spans[40];
      const int found = search::find_all_in_line(needle, line, n, spans, 40);
      size_t after = 0;
      for (int s = 0; s < found; ++s) {
        if (spans[s].start < after || spans[s].start + spans[s].length > n) fail("a match outside the line");
        const auto* p = reinterpret_cast<const uint8_t*>(line);
        if (search::match_at(needle, p + spans[s].start, p + n) != spans[s].length) fail("a span that does not match");
        after = spans[s].start + spans[s].length;
      }
    }
  }
  if (marked != expected) fail("the count of marked entries");
  text_close(view.log);
  return 0;
}
