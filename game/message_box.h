// The header box over a message, shared by the users' messages and the
// players' letters (a unit of its own, so that neither reaches into the
// other's).
#pragma once

#include <string_view>

/// Clears the screen and draws the header box (title, sender, the player's
/// alias and the counter "msg 1 of" mail_waiting).
void show_message_box(std::string_view title, std::string_view from);
