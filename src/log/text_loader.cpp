#include "log/text_loader.h"

#include <cstring>

#include "frame/log_view.h"
#include "log/log_format.h"
#include "log/log_reader.h"

// A slot holds a piece with its line feed and the zero; there is a slot for
// every piece a message keeps.
static_assert(kLineBytes >= kTextPieceBytes + 2 && kLineSlots >= kMessagePieces);

// Reads the message that starts at the log's position, piece by piece, into
// the slots: pager prompts are dropped without using a slot, and the second
// boundary line met (counting the message's own header line) ends the message
// and takes the sentinel, as does the end of the file.
int16_t load_message_text(LogView& view) {
  MessageWalk walk;
  int n = 0;
  while (n < kMessagePieces) {
    char* slot = view.lines[n];
    const int got = text_read(view.log, slot, kTextPieceBytes);
    // The end of the file ends the message, also when the read returned text:
    // a last line without a line feed is not kept.
    if (text_eof(view.log)) {
      std::strcpy(slot, kEndSentinel);
      // Nothing loaded (a log cut short under an entry): the slot after the
      // sentinel ends the text too, since readers look one slot ahead, so no
      // line of an earlier message is shown or handed on.
      if (n == 0) std::strcpy(view.lines[1], kEndSentinel);
      return static_cast<int16_t>(n);
    }
    const MessageWalk::Take take = walk.take(slot);
    if (take == MessageWalk::drop) continue;  // the next piece goes into the same slot
    if (take == MessageWalk::end) {
      std::strcpy(slot, kEndSentinel);  // over the next message's first line
      return static_cast<int16_t>(n);
    }
    // A piece holds at most one line feed, as its last byte.
    if (got > 0 && slot[got - 1] == '\n') slot[got - 1] = 0;
    ++n;
  }
  // Cut after the 700th piece: no slot holds the sentinel.
  return static_cast<int16_t>(n);
}

int shown_lines_end(const LogView& view, int first, int most) {
  ShownLines shown;
  const int last = most < kLineSlots - first ? first + most : kLineSlots;
  for (int k = first; k < last; ++k) {
    if (k + 1 < kLineSlots && !shown.next(view.lines[k + 1], kLineBytes)) return k;
  }
  return last;
}

bool slot_is_end(const LogView& view, int k) {
  return k >= 0 && k < kLineSlots && find_plain(view.lines[k], kEndSentinel) != nullptr;
}

int16_t close_log(LogView& view) {
  text_close(view.log);
  return 0;
}
