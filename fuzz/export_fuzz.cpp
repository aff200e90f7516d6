// Arbitrary log bytes through the export to JSON Lines. Every line written
// must be one valid JSON object (strict UTF-8, nothing raw that JSON forbids)
// with the record's fields in their order and types; the records must be the
// scan's messages, at their offsets; and the output stays within a fixed
// multiple of the input, so that no text is given more than once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/export_log.h"
#include "fuzz_support.h"
#include "log/scan_log.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  LogView& view = *world.view;
  const std::string path = fuzz_file(data, size);

  // The scan's index, to compare with (it stops at its 2000 entries).
  if (!text_open(view.log, path.c_str())) return 0;
  const int entries = scan_log(view);
  text_close(view.log);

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
    } else {
      JsonValue v;
      std::string why;
      if (!JsonReader::parse(line.data(), line.size(), v, &why)) fault(why.c_str(), line);
    }
    ++records;
    start = end_of_line + 1;
  }
  if (entries < kMaxEntries ? records != entries : records < entries) fault("records and messages differ", out);
  return 0;
}
