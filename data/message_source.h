// The readable source of the users' message base (messages.dat), compiled by
// the msgc build tool and written back by it from a message base.
//
//   #! a comment line
//   @MESSAGE
//   from: Ellie Mae
//   subject: Where did the games go?
//   text: |07Hey sysop, the card games vanished last night.
//   text:
//   text: |07Can you put them back?
//   R + 2 5 0 0 0 |03Ellie thanks you and tells her friends.
//   D - 0 1 0 0 0 |03Ellie gives up on your board.
//   L - 0 3 0 0 0 |03Ellie and two friends never call again.
//   G / 1 1 1 1 2 |03Ellie's big brother sends you a lawyer's bill.
//
// Each message has up to 15 text lines and its four responses, in the order
// R (reply kindly), D (delete), L (lock out), G (give a screenful). A response
// line holds the effect ('+', '-', '/', 'R', any other single character, or
// xHH for any byte), the five amounts (subscribers, users, hard drive, work
// left, money) and the line shown to the player. Texts are code page 437
// here; the tool converts the UTF-8 source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

struct MessageSourceError {
    int line = 0;  // 1-based line of the source
    std::string text;
};

/// Parses the source (code page 437 bytes, CR LF or LF). Returns false and
/// fills `error` at the first fault; `out` then holds what was read before it.
bool parse_message_source(std::string_view source, std::vector<UserMessage>& out,
                          MessageSourceError& error);

/// The source of `messages` (code page 437 bytes, LF line ends).
std::string format_message_source(const std::vector<UserMessage>& messages);

/// The bytes of messages.dat: a zero record 0, then one record per message.
std::string message_base_bytes(const std::vector<UserMessage>& messages);

/// The messages of a messages.dat image: records 1.. (a trailing partial
/// record is ignored).
std::vector<UserMessage> messages_from_bytes(std::string_view bytes);
