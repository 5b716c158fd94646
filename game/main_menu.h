// The main menu (the BBS status panel beside it is status_panel.h).
#pragma once

#include <string>

/// The keys the main menu takes now, in the order of its box, then "?"
/// (which only redraws it).
std::string main_menu_keys();

/// One pass of the main menu: clamps, the panel and menu box (or the expert
/// prompt), one of the menu's keys (its table in main_menu.cpp: the box,
/// the keys and the activities; "G", the league standings, only when the
/// board plays in a league) or "?", and the chosen activity.
void main_menu_pass();
