// The game program ZEP-BBS (and ZEP-DOS): the door program running the game.
#pragma once

#include "door/session.h"

/// The whole program for one caller; returns the process exit code.
int game_main(const BuildProfile& profile, int argc, char** argv);
