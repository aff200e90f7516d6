// What log text looks like: the sizes it is read in, the markers that open,
// close and link messages, and the number a header line carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/byte_text.h"
#include "platform/text_stream.h"

// A line is read in pieces: the scan takes up to 81 bytes at a time (a header
// line begins a piece), the text loader up to 80.
constexpr int kScanPieceBytes = 81;
constexpr int kTextPieceBytes = 80;
// A loaded message holds at most 700 pieces (pager prompts not counted).
constexpr int kMessagePieces = 700;
// Ctrl-Z ends the log; nothing after it exists (the text stream ends the file
// there).
constexpr unsigned char kCtrlZByte = kTextEndByte;

// The markers, each looked for in a piece or line from its first byte on.
// (The pager prompts' and the deletion line's texts are also shown and stand
// with the program's texts, frame/texts.h: kPagerMore, kPagerEnd,
// kDeletionLine.)
inline constexpr char kMarkHeader[] = "= <";       // in a header line, '=' first
inline constexpr char kMarkBoundary[] = "=== ";    // in a boundary line, '=' first
inline constexpr char kMarkHeaderEnd[] = "---";    // in the line ending a header block, '-' first
inline constexpr char kMarkComment[] = " -> <";  // the line naming a comment's base note
inline constexpr char kMarkCommentLink[] = " => <";    // a line naming a comment of the message

// The kind of a message, as the list colours it.
enum EntryKind : int16_t {
  kBaseNote = 0,
  kComment = 1,  // a comment marker in its header block
  kDeleted = 2,  // its author deleted it: the deletion line stands for the title
};

// The number a line carries from its 6th byte on (0 when the line is shorter).
int16_t number_at_sixth_byte(const char* line);

bool is_header_line(const char* line);     // '=' first and "= <" in it
bool is_boundary_line(const char* line);   // '=' first and "=== " in it
bool is_pager_prompt(const char* line);    // '-' first and a pager prompt text in it
bool is_header_end(const char* line);      // '-' first and "---" in it
bool is_deletion_line(const char* line);   // exactly the deletion text with its line feed
bool has_comment_marker_dbcs(const char* line);
bool has_comment_link(const char* line);    // " => <", plain
