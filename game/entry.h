// The game program ZEP-BBS: start-up, the menu loop and the closing sequence.
#pragma once

#include "door/session.h"

/// The whole program for one caller; returns the process exit code.
int game_main(const BuildProfile& profile, int argc, char** argv);
