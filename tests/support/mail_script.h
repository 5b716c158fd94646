// A letter written through the door's mail at the main menu, for the scripts
// of any caller whose `when(text, keys)` waits until `text` is drawn after the
// last keys typed (and reports it when it is not), then types `keys`.
#pragma once

#include <string>

/// From the main menu: a one-line letter `line` to `to` (as typed at "Send
/// mail to whom?") about `topic`. True once the door says it is sent and its
/// pause is answered, back on the way to the menu.
template <class Caller>
bool send_letter(Caller& from, const std::string& to, const std::string& topic,
                 const std::string& line) {
    return from.when("Enter your choice:", "s") && from.when("Send mail to whom?", to + "\r") &&
           from.when("Message Topic:", topic + "\r") && from.when("1>", line + "\r") &&
           from.when("2>", "\r") && from.when("Mail sent!", " ");
}
