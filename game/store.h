// The computer store: disk space, CD-ROM drives, nodes, RAM, computers, BBS
// software and door games, under the hardware rules of the game. Purchases
// change the in-memory `player` only.
#pragma once

#include <cstdint>

/// The store menu loop ("C" in the main menu).
void computer_store();

void buy_hard_drive();
void buy_cd_roms();
void buy_nodes();
void buy_ram();
void buy_computer();
void buy_software();
void buy_door();

/// The Mini-Stats boxes at column 50 beside the disk, node and RAM prompts.
/// show_ram_stats clears the screen first; the other two draw over it.
void show_drive_stats(std::int32_t price, std::int32_t money, std::int32_t megs);
void show_node_stats(std::int32_t money, std::int32_t max_nodes, std::int32_t nodes);
void show_ram_stats(std::int32_t money, std::int32_t max_ram, std::int32_t ram);
