// The main menu's instructions: the colour-code lesson and the game help.
#pragma once

/// Asks whether to show the colour lesson (default yes) and the game
/// instructions (default no), and shows what was asked for.
void help_menu();

/// The lesson on pipe colour codes, with a line the player types to try them.
void colour_lesson();
