// The BBS status panel: the player's board at a glance, beside the main menu
// and in the store's "view your BBS".
#pragma once

/// Writes the 21 lines of the status panel from where the cursor stands.
void show_status_panel();
