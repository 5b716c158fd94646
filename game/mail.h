// Player mail: letters between players and from the game, kept in mail.dat
// (data/mail_file.h). Waiting letters are shown at nearly every menu.
#pragma once

#include <string>
#include <string_view>

/// Shows every letter waiting for the current player, in record order: each
/// is marked read once its lines have reached a caller who is still there
/// (a lost caller ends the session through the lost-carrier hook, the letter
/// still waiting), then the player may reply. Creates an empty mail.dat when
/// there is none.
void deliver_waiting_mail();

/// The main menu's "S": asks for the addressee's alias, the topic and up to
/// 15 lines, and sends the letter.
void send_player_mail();

/// Answers a letter from `sender` (a player's mail name). Letters from the
/// game's own senders and from nobody get no reply. The reply's topic is
/// "Re: " and the topic answered.
void reply_to_mail(std::string_view sender, std::string_view topic = {});

/// A one-line letter from the game (the welcome letter, the phone company):
/// to `to` without its colour codes, from `from`.
void send_system_mail(std::string_view to, std::string_view from, std::string_view text);

/// Whether some player's alias, without colour codes and upper-cased, equals
/// `name` upper-cased. Writes one empty line after the search.
bool find_player_by_game_name(std::string_view name);

/// The senders of the game's own letters, which cannot be answered.
inline constexpr const char* kWelcomeSender = "Orrin Vask";
inline constexpr const char* kPhoneCompanySender = "The Phone Company";
