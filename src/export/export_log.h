// The log as JSON Lines: one object per message, every message of the log in
// file order, for other programs to read. Nothing here touches the console's
// screen or keyboard; conditions that end the export go to the error stream.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SinkResult { ok, closed, failed };

// Where the output goes. write takes the sink itself and stores the reason of
// a failure in why.
struct ExportSink {
  SinkResult (*write)(ExportSink& sink, const char* data, size_t n) = nullptr;
  void* context = nullptr;
  char why[160] = {};
};

enum class ExportEnd {
  done,
  failed,  // reported on the error stream
  closed,  // the reader of the output went away; nothing reported
};

ExportEnd export_log(const char* path, ExportSink& sink);

// `veldis --export FILE`: the export to standard output; the exit code, or no
// return at all when standard output was a pipe that closed.
int export_command(const char* path);

// The number a header or link line carries from its 6th byte on, read like
// the message number of the list but not cut to 16 bits: blanks skipped, an
// optional sign, the digits up to the first other byte; magnitudes above
// 2^53 - 1 (what every JSON reader keeps exactly) are held there.
int64_t wide_number_at_sixth_byte(const char* line);

// The date of a header as ISO 8601 local time ("1991-06-01T21:03",
// "1991-05-12T01:07:13" when the time of day has seconds, or the day alone
// when no time of day follows it): `date` holds the 8 bytes YY/MM/DD, `time`
// the bytes HH:MM, perhaps followed by :SS (read no further than a byte that
// does not fit), or null. Two-digit years 80-99 are 1980-1999, 00-79
// 2000-2079. False when the date is no real date.
bool iso_date(const char* date, const char* time, char out[20]);
