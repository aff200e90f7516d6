// What a message's header block says of it, for the archive search's
// results: read by the rules the list builds its entries by and the export
// gives its records by.
#pragma once

#include <cstdint>
#include <string>

struct TextStream;

namespace archive {

enum class MessageKind : uint8_t { base, comment, deleted };

struct MessageFields {
  int64_t number = 0;  // from the header line's 6th byte, uncut
  MessageKind kind = MessageKind::base;
  std::string id;     // Shift_JIS, as the header line holds them
  std::string name;
  std::string date;   // ISO 8601 local time, or empty when there is no real date
  std::string title;  // Shift_JIS; a deleted message's deletion line
};

// The fields of the message whose header line starts at offset, read through
// log from there: the header line, the date line when the header line's date
// reads as none, then the block up to its title line, its deletion line or
// its header end; the block ends at `next` (the next message's header line)
// at the latest. The stream is left somewhere in the block.
MessageFields read_message_fields(TextStream& log, int64_t offset, int64_t next);

}  // namespace archive
