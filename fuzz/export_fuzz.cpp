// Arbitrary log bytes through the export to JSON Lines. Every line written
// must be one valid JSON object (strict UTF-8, nothing raw that JSON forbids)
// with the record's fields in their order and types; the records must be the
// scan's messages, at their offsets; and the output stays within a fixed
// multiple of the input, so that no text is given more than once. Each
// record's text is every line of its message up to the next header line,
// pager prompts left out, as read straight from the input's bytes; and the
// text loader's kept pieces of the message, converted the same way, are the
// start of it wherever the loader does not read on past the next header
// line (it stops earlier at a second boundary line, after 700 pieces, and
// before a last line without its line feed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/export_log.h"
#include "export/json_text.h"
#include "frame/texts.h"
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
  if (!date->is_null() && (date->type != JsonValue::string ||
                            (date->text.size() != 10 && date->text.size() != 16 && date->text.size() != 19))) {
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

// A text's bytes as the export converts them, as UTF-8.
std::string as_utf8(const std::string& bytes) {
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
  if (!JsonReader::parse(json.data(), json.size(), v, &why)) fault("a text converts to no JSON string", json);
  return v.text;
}

// The export's rule for a text, straight from the log's bytes: the message's
// bytes [offset, end) as the text stream gives them (carriage returns
// dropped, nothing from a Ctrl-Z on), every line of it but those whose
// first 80 bytes are a pager prompt. long_prompt is set when a line longer
// than one piece of the loader holds a prompt's text: the loader, which
// looks at pieces, may keep or leave out other bytes of it.
std::string reference_text(const uint8_t* data, size_t size, int64_t offset, int64_t end, bool& long_prompt) {
  std::string bytes;
  for (int64_t i = offset; i < end && static_cast<size_t>(i) < size; ++i) {
    if (data[i] == kCtrlZByte) break;
    if (data[i] != '\r') bytes.push_back(static_cast<char>(data[i]));
  }
  std::string text;
  long_prompt = false;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t next = bytes.find('\n', at);
    next = next == std::string::npos ? bytes.size() : next + 1;
    const std::string line = bytes.substr(at, next - at);
    const std::string head = line.substr(0, kTextPieceBytes);
    if (line.size() > static_cast<size_t>(kTextPieceBytes) &&
        (line.find(text::kPagerMore) != std::string::npos || line.find(text::kPagerEnd) != std::string::npos)) {
      long_prompt = true;
    }
    if (!is_pager_prompt(head.c_str())) text += line;
    at = next;
  }
  return as_utf8(text);
}

// The text loader's kept pieces of the message at offset (every slot before
// its end), joined again into lines, as UTF-8; within is false when the
// loader read on past the next header line (at next, or -1), which it does
// when that line is no boundary line.
std::string loaded_text(LogView& view, int64_t offset, int64_t next, bool& within) {
  text_seek(view.log, offset);
  const int n = load_message_text(view);
  const int64_t loader_end = text_tell(view.log);
  within = next < 0 || loader_end <= next;
  if (!within && !text_eof(view.log)) {
    // The loader ended on the next header line's first piece, a boundary.
    char piece[kTextPieceBytes + 1];
    text_seek(view.log, next);
    text_read(view.log, piece, kTextPieceBytes);
    within = n < kMessagePieces && text_tell(view.log) == loader_end;
  }
  // Each slot with its line feed when the piece had one (a slot shorter
  // than a whole piece).
  std::string bytes;
  for (int k = 0; k < n; ++k) {
    const size_t len = std::strlen(view.lines[k]);
    bytes.append(view.lines[k], len);
    if (len < static_cast<size_t>(kTextPieceBytes)) bytes.push_back('\n');
  }
  return as_utf8(bytes);
}

const std::string& exported_text(const std::string& line, JsonValue& v) {
  std::string why;
  JsonReader::parse(line.data(), line.size(), v, &why);
  return v.get("text")->text;
}

// The loader's kept text is the start of the export's: where the loader cut
// a line inside a character of two bytes, its end may have become the
// replacement character (3 bytes).
void compare_with_loader(const std::string& line, const std::string& exported, const std::string& loaded) {
  size_t same = 0;
  while (same < loaded.size() && same < exported.size() && loaded[same] == exported[same]) ++same;
  if (same + 3 < loaded.size()) fault("the loader's kept lines are not the start of the export's text", line + "\nloader: " + loaded);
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
      // Where the scan's index ends (2000 entries) the next message is
      // not known.
      if (records + 1 < entries || entries < kMaxEntries) {
        const int64_t next = records + 1 < entries ? view.all_offsets[records + 1] : -1;
        JsonValue v;
        const std::string& exported = exported_text(line, v);
        bool long_prompt = false;
        const std::string reference =
            reference_text(data, size, offset, next < 0 ? static_cast<int64_t>(size) : next, long_prompt);
        if (exported != reference) fault("the text is not every line up to the next header line", line + "\nwanted: " + reference);
        // The loader's slots end at the first zero byte of a piece, which
        // the export keeps: logs holding one are left to the checks above.
        if (std::memchr(data, 0, size) == nullptr && !long_prompt) {
          bool within = false;
          const std::string loaded = loaded_text(view, offset, next, within);
          if (within) compare_with_loader(line, exported, loaded);
        }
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
