// Messages from the pretend users: drawn at random from messages.dat, shown in
// a framed box and answered with one of four keys, whose effect changes the
// player's BBS.
#pragma once

#include <string_view>

#include "data/records.h"

/// The main menu's "R": reads messages while mail_waiting lasts and the
/// player wants more.
void read_user_messages();

/// Shows one message, asks for the answer, shows its response line and
/// applies its effect to `player`.
void show_user_message(const UserMessage& message);

/// Lowers mail_waiting by one and asks for R, L, D or G; returns the key.
char ask_response();

/// The response index of an answer key: R 1, D 2, L 3, G 4 (0 for others).
int response_index(char key);
