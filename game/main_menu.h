// The main menu and the BBS status panel.
#pragma once

/// Writes the 21 lines of the status panel from where the cursor stands.
void show_status_panel();

/// One pass of the main menu: clamps, the panel and menu box (or the expert
/// prompt), one key from "RWPLIMSVXCBQ?" (and "G", the league standings,
/// when the board plays in a league), and the chosen activity.
void main_menu_pass();
