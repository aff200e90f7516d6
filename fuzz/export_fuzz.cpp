// Arbitrary log bytes through the export to JSON Lines. Every line written
// must be one valid JSON object (strict UTF-8, nothing raw that JSON forbids)
// with the record's fields in their order and types; the records must be the
// scan's messages, at their offsets; and the output stays within a fixed
// multiple of the input, so that no text is given more than once. Each
// record's text is what the text loader shows of its message, converted the
// same way: the same text where both end at the same place, else one the
// start of the other (the export ends at the next header line and keeps no
// limit of 700 pieces).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/export_log.h"
#include "export/json_text.h"
#include "fuzz_support.h"
#include "log/log_format.h"
#include "log/scan_log.h"
#include "log/text_loader.h"
#include "platform/grid_console.h"
#include "support/json_value.h"

namespace {

SinkResult keep(ExportSink& sink, const char* data, size_t n) {
  static_cast<std::string*>(sink.context)->append(data, n);
  return SinkResult::ok;
}

[[noreturn]] void fault(const char* what, const std::string& line) {
  std::fprintf(stderr, "export fault: %s\n%.400s\n", what, line.c_str());
  std::abort();
}

bool is_integer(const JsonValue* v) {
  return v != nullptr && v->type == JsonValue::number && v->text.find_first_of(".eE") == std::string::npos;
}

void check_record(const std::string& line, int64_t offset) {
  JsonValue v;
  std::string why;
  if (!JsonReader::parse(line.data(), line.size(), v, &why)) fault(why.c_str(), line);
  static const char* const kKeys[] = {"number", "kind", "id", "name", "date", "title",
                                      "base", "comments", "offset", "text"};
  if (v.type != JsonValue::object || v.keys.size() != 10) fault("not a record of ten fields", line);
  for (int k = 0; k < 10; ++k) {
    if (v.keys[k] != kKeys[k]) fault("fields out of order", line);
  }
  const JsonValue* kind = v.get("kind");
  if (kind->type != JsonValue::string ||
      (kind->text != "base" && kind->text != "comment" && kind->text != "deleted")) {
    fault("bad kind", line);
  }
  if (!is_integer(v.get("number"))) fault("number is no integer", line);
  for (const char* key : {"id", "name", "title", "text"}) {
    if (v.get(key)->type != JsonValue::string) fault("a text field is no string", line);
  }
  const JsonValue* date = v.get("date");
  if (!date->is_null() && (date->type != JsonValue::string || (date->text.size() != 10 && date->text.size() != 16))) {
    fault("bad date", line);
  }
  const JsonValue* base = v.get("base");
  if (!base->is_null() && !is_integer(base)) fault("bad base", line);
  if (kind->text == "comment" && base->is_null()) fault("a comment without its base note", line);
  const JsonValue* comments = v.get("comments");
  if (comments->type != JsonValue::array) fault("comments is no array", line);
  for (const JsonValue& c : comments->items) {
    if (!is_integer(&c)) fault("a comment number is no integer", line);
  }
  if (!is_integer(v.get("offset")) || v.get("offset")->text != std::to_string(offset)) fault("wrong offset", line);
}

// What the reader shows of the message at offset (the next message's header
// line at next, or -1), as UTF-8 by the export's conversion; exact is true
// when the loader's message ends where the export's does.
// A header line that begins inside a long line (81 bytes on, where the
// scan's pieces start) ends the export's text inside one of the loader's
// pieces: there only the start of the longer text is compared.
std::string loaded_text(LogView& view, int64_t offset, int64_t next, bool next_at_line_start, bool& exact) {
  text_seek(view.log, offset);
  const int n = load_message_text(view);
  const int64_t loader_end = text_tell(view.log);
  const bool at_file_end = text_eof(view.log);
  exact = false;
  if (n < kMessagePieces) {
    if (next < 0) {
      exact = true;
    } else if (next_at_line_start && !at_file_end) {
      // The loader ended on the next header line's first piece, a boundary.
      char piece[kTextPieceBytes + 1];
      text_seek(view.log, next);
      text_read(view.log, piece, kTextPieceBytes);
      exact = text_tell(view.log) == loader_end;
    }
  }
  // Every slot but the last before the end, each with its line feed when the
  // piece had one (a slot shorter than a whole piece).
  std::string bytes;
  const int shown = n < kMessagePieces ? n - 1 : n;
  for (int k = 0; k < shown; ++k) {
    const size_t len = std::strlen(view.lines[k]);
    bytes.append(view.lines[k], len);
    if (len < static_cast<size_t>(kTextPieceBytes)) bytes.push_back('\n');
  }
  std::string json(kMaxOutPerByte * (bytes.size() + 1) + 8, '\0');
  SjisCarry carry;
  char* d = json.data();
  *d++ = '"';
  d = put_json_sjis(d, bytes.data(), bytes.size(), carry);
  d = finish_json_sjis(d, carry);
  *d++ = '"';
  json.resize(static_cast<size_t>(d - json.data()));
  JsonValue v;
  std::string why;
  if (!JsonReader::parse(json.data(), json.size(), v, &why)) fault("the loader's text converts to no JSON string", json);
  return v.text;
}

void compare_texts(const std::string& line, const std::string& loaded, bool exact) {
  JsonValue v;
  std::string why;
  JsonReader::parse(line.data(), line.size(), v, &why);
  const std::string& exported = v.get("text")->text;
  if (exact) {
    if (exported != loaded) fault("the export's text is not the loader's", line + "\nloader: " + loaded);
    return;
  }
  // One the start of the other; where the shorter one was cut, a character
  // of two bytes may have become the replacement character (3 bytes).
  const std::string& shorter = exported.size() < loaded.size() ? exported : loaded;
  const std::string& longer = exported.size() < loaded.size() ? loaded : exported;
  size_t same = 0;
  while (same < shorter.size() && shorter[same] == longer[same]) ++same;
  if (same + 3 < shorter.size()) fault("the export's text and the loader's part", line + "\nloader: " + loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  const std::string path = fuzz_file(data, size);

  // The scan's index, to compare with (it stops at its 2000 entries).
  if (!text_open(view.log, path.c_str())) return 0;
  const int entries = scan_log(view);

  std::string out;
  ExportSink sink;
  sink.write = keep;
  sink.context = &out;
  // What the export reports goes to a console of its own, dropped after each
  // input.
  platform::MemoryConsole errors{24};
  platform::set_console(&errors);
  const ExportEnd end = export_log(path.c_str(), sink);
  platform::set_console(&world.console);
  if (entries == 0) {
    text_close(view.log);
    if (end != ExportEnd::failed || !out.empty()) fault("a log without messages was exported", out);
    return 0;
  }
  if (end != ExportEnd::done) fault("the export failed", out);
  if (out.empty() || out.back() != '\n') fault("the output does not end a line", out);
  // Each input byte gives at most 6 bytes of text, and the header line's
  // bytes come again in the ID, name and title fields.
  if (out.size() > 24 * size + 256 * static_cast<size_t>(entries)) fault("the output outgrows the log", out);

  int records = 0;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end_of_line = out.find('\n', start);
    const std::string line = out.substr(start, end_of_line - start);
    const int64_t offset = records < entries ? view.all_offsets[records] : -1;
    if (records < entries) {
      check_record(line, offset);
      // The loader sees no further than the scan's 2000 entries; the text
      // as shown stops at the first zero byte of a slot, which the export
      // keeps: logs holding one are left to the checks above.
      if (std::memchr(data, 0, size) == nullptr && (records + 1 < entries || entries < kMaxEntries)) {
        const int64_t next = records + 1 < entries ? view.all_offsets[records + 1] : -1;
        bool exact = false;
        const bool at_line_start = next < 0 || data[next - 1] == '\n';
        const std::string loaded = loaded_text(view, offset, next, at_line_start, exact);
        compare_texts(line, loaded, exact);
      }
    } else {
      JsonValue v;
      std::string why;
      if (!JsonReader::parse(line.data(), line.size(), v, &why)) fault(why.c_str(), line);
    }
    ++records;
    start = end_of_line + 1;
  }
  text_close(view.log);
  if (entries < kMaxEntries ? records != entries : records < entries) fault("records and messages differ", out);
  return 0;
}
