#include "archive/search_command.h"

#include <cstdio>
#include <cstring>

#include "export/json_text.h"
#include "frame/console.h"
#include "platform/charset.h"
#include "platform/std_output.h"

namespace archive {

namespace {

constexpr size_t kFlushBytes = 256 * 1024;

// A name for a message on the error stream: in Shift_JIS, as report_error
// takes it, its control characters as '?'.
std::string shown_name(const char* name) {
  std::string sjis(std::strlen(name) * 2 + 1, '\0');
  sjis.resize(platform::file_name_to_sjis(name, sjis.data(), sjis.size()));
  return sjis;
}

void complain(const std::string& sjis_text) { report_error(("veldis: " + sjis_text + "\n").c_str()); }

void put_number(std::string& out, int64_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
  out += digits;
}

// The bytes of a file name inside a JSON string: UTF-8 as it is, a byte that
// is not UTF-8 as U+FFFD, '"', '\' and control characters escaped.
void put_json_name(std::string& out, const std::string& name) {
  out += '"';
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++p;
    } else if (b < 0x20 || b == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
      ++p;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++p;
    } else {
      const size_t n = platform::utf8_length(p, static_cast<size_t>(end - p));
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++p;
      } else {
        out.append(p, n);
        p += n;
      }
    }
  }
  out += '"';
}

struct Run {
  bool json = false;
  bool matched = false;
  bool error = false;
  bool write_failed = false;
  int64_t messages = 0;  // of the log being delivered, so far
  size_t reported_log = SIZE_MAX;  // the last log named on the error stream
  const std::vector<std::string>* logs = nullptr;
  std::string pending;  // output not yet written
};

void write_out(Run& run, bool all) {
  if (run.pending.empty() || (!all && run.pending.size() < kFlushBytes)) return;
  char why[160] = {};
  switch (platform::write_standard_output(run.pending.data(), run.pending.size(), why, sizeof why)) {
    case platform::OutputResult::ok: break;
    case platform::OutputResult::closed: platform::end_by_closed_pipe();
    case platform::OutputResult::failed:
      complain(std::string("cannot write the results: ") + why);
      run.error = true;
      run.write_failed = true;
      break;
  }
  run.pending.clear();
}

void format_hit(void* context, const std::string& log, const MessageHit& hit, std::string& out) {
  if (static_cast<const Run*>(context)->json) {
    put_hit_json(log, hit, out);
  } else {
    put_hit_lines(log, hit, out);
  }
}

bool deliver(void* context, PartResult& part) {
  Run& run = *static_cast<Run*>(context);
  if (part.failure != nullptr && run.reported_log != part.log) {
    write_out(run, true);  // what came before it stands before it
    run.reported_log = part.log;
    complain(shown_name((*run.logs)[part.log].c_str()) + ": " + part.failure);
    run.error = true;
  }
  run.messages += part.messages;
  if (part.last_part) {
    if (run.messages == 0 && part.failure == nullptr && run.reported_log != part.log) {
      write_out(run, true);
      complain(shown_name((*run.logs)[part.log].c_str()) + ": no message in it: not a log");
    }
    run.messages = 0;
  }
  if (!part.output.empty()) run.matched = true;
  run.pending += part.output;
  write_out(run, false);
  return !run.write_failed;
}

}  // namespace

void put_hit_lines(const std::string& log, const MessageHit& hit, std::string& out) {
  std::string name = log;
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  // The lines converted together, one line feed after each.
  std::string sjis;
  for (const std::string& line : hit.lines) {
    for (char c : line) sjis += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    sjis += '\n';
  }
  const std::string shown = platform::sjis_to_locale(sjis.data(), sjis.size());
  char number[24];
  std::snprintf(number, sizeof number, ":%lld:", static_cast<long long>(hit.fields.number));
  size_t from = 0;
  while (from < shown.size()) {
    size_t end = shown.find('\n', from);
    if (end == std::string::npos) end = shown.size();
    out += name;
    out += number;
    out.append(shown, from, end - from);
    out += '\n';
    from = end + 1;
  }
}

void put_hit_json(const std::string& log, const MessageHit& hit, std::string& out) {
  static const char* const kKinds[] = {"base", "comment", "deleted"};
  const MessageFields& f = hit.fields;
  out += "{\"log\":";
  put_json_name(out, log);
  out += ",\"number\":";
  put_number(out, f.number);
  out += ",\"kind\":\"";
  out += kKinds[static_cast<int>(f.kind)];
  out += "\",\"id\":";
  append_json_string(out, f.id.data(), f.id.size());
  out += ",\"name\":";
  append_json_string(out, f.name.data(), f.name.size());
  out += ",\"date\":";
  if (f.date.empty()) {
    out += "null";
  } else {
    out += '"' + f.date + '"';
  }
  out += ",\"title\":";
  append_json_string(out, f.title.data(), f.title.size());
  out += ",\"offset\":";
  put_number(out, hit.offset);
  out += ",\"lines\":[";
  for (size_t k = 0; k < hit.lines.size(); ++k) {
    if (k > 0) out += ',';
    append_json_string(out, hit.lines[k].data(), hit.lines[k].size());
  }
  out += "]}\n";
}

int search_command(const char* text, const std::vector<const char*>& files, bool json, const ArchiveSearch& how) {
  std::string sjis;
  if (!platform::locale_to_sjis(text, sjis)) {
    complain("the search text '" + shown_name(text) + "' has no Shift_JIS form");
    return 2;
  }
  if (sjis.empty()) {
    complain("the search text is empty");
    return 2;
  }
  if (sjis.size() > static_cast<size_t>(search::kMaxTextBytes)) {
    complain("the search text is longer than 60 bytes in Shift_JIS");
    return 2;
  }
  search::Needle needle;
  search::compile_needle(sjis.data(), sjis.size(), needle);
  std::vector<std::string> unmatched;
  const std::vector<std::string> logs = logs_named(files, unmatched);
  Run run;
  run.json = json;
  run.logs = &logs;
  for (const std::string& pattern : unmatched) {
    complain("no file matches '" + shown_name(pattern.c_str()) + "'");
    run.error = true;
  }
  ArchiveSearch job = how;
  job.logs = &logs;
  job.needle = &needle;
  job.format = format_hit;
  job.format_context = &run;
  job.deliver = deliver;
  job.context = &run;
  job.poll = nullptr;
  search_archive(job);
  write_out(run, true);
  if (run.error) return 2;
  return run.matched ? 0 : 1;
}

}  // namespace archive
