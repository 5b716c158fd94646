/*
 * Runs the computer store: a menu loop hands each key to one purchase routine, which returns to
 * the menu when done. A purchase works on the global `player`: it tests the hardware rules, reads
 * a count or a catalogue entry, compares the bill with the money, and then changes the equipment
 * and pays. Limits link the purchases, since a computer sets the RAM ceiling, software sets the
 * node ceiling, and nodes also need disk space and RAM. New nodes go into a waiting count instead
 * of into service.
 */
#include "game/store.h"

#include <string>

#include "data/cp437_text.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/backroom.h"
#include "game/mail.h"
#include "game/news.h"
#include "game/prompts.h"
#include "game/state.h"
#include "game/status_panel.h"
#include "text/ascii.h"

namespace {

// These prices are also spelled out in the texts shown to the player, such as "$300", "100.00",
// "50.00", "$75.00" and "$100". Changing a constant alone would make the screen disagree with the
// bill.
constexpr std::int32_t kCdRomPrice = 300;
constexpr std::int32_t kNodePrice = 100;
constexpr std::int32_t kRamPrice = 50;
constexpr std::int32_t kDoorPrice = 75;
constexpr std::int32_t kNetworkPrice = 100;
// The refusal text in buy_nodes names this figure too.
constexpr std::int32_t kMegsPerNode = 10;
constexpr int kCountLength = 4;
constexpr int kChoiceLength = 2;

// Leaves the cursor at the end of the text in the right-hand box, so a caller must move it back
// before writing its prompt.
void stats_row(int row, std::string_view text) {
    door_goto_xy(50, row);
    door_write(text);
}

// Joins the pieces first so that they go out in a single write. Fifteen times a two-character
// piece such as "|05-|13=" draws a rule 30 columns long.
void repeat_write(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    door_write(s);
}

// Prices are multiplied in 64 bits: a large count times a large price must
// never wrap round into a small (or negative) bill.
std::int64_t bill(std::int32_t count, std::int32_t price) {
    // The cast must come before the multiplication: 50,000 * 50,000 is 2,500,000,000, already past
    // the 32-bit limit of 2,147,483,647.
    return static_cast<std::int64_t>(count) * price;
}

// Does not check the funds itself. Each purchase compares its bill with player.money before
// calling this.
void pay(std::int64_t amount) {
    player.money = add_clamped(player.money, -amount);
}

// Called for the last entry of either catalogue only, so ordinary purchases make no news.
void news_purchase(std::string_view item) {
    news_append_item({concat({"|13", with_background_ended(player.game_name.str()),
                              " |05bought |13", item, " |05today!"})});
}

// The shared frame of the computer and software lists; returns the chosen
// entry number, or 0 when the choice is not in the list (after the pause).
int catalogue_choice(bool computers) {
    // Entries are numbered from 1 in both tables, which leaves 0 free to mean "no choice". The
    // number returned can be used as the table index without any shift.
    deliver_waiting_mail();
    door_clear_screen();
    door_write_line(concat({"|08/--|01─|08-|01─-|09─|01-|09─-|15-|09───-|01─|09─-|01──┌|09-"_cp,
                            "|01──-|08┌|01─-|08─|01─-|08─|01-|08─∙-∙|01┐"_cp}));
    door_write_line(
        computers
            ? "|08≡ n|01u|09m |08c|01ompute|09r |08d|01es|09c       |08:   p|01ric|09e   |08,"_cp
            : "|08≡ n|01u|09m |08s|01oftwar|09e |08n|01am|09e       |08:   p|01ric|09e   |08,"_cp);
    door_write_line(
        concat({"|01└|08∙-∙-─-─-───-────-|01─|08──-|01──|08-|01└|09─-|15-|09─-|01─|09-"_cp,
                "|01-|08─|01-|08--/"_cp}));
    int count = computers ? cpu_type_count : software_type_count;
    for (int k = 1; k <= count; ++k) {
        if (computers) {
            const CpuType& e = cpu_types[static_cast<std::size_t>(k)];
            // One blank fewer after the point from entry 10 on makes up for the second digit, so
            // the names stay in line.
            door_write_line(concat({"  |07", decimal(k), k < 10 ? "|08.  |09" : "|08. |09",
                                    fit_width(e.name, 24), "|01$|15", decimal(e.price)}));
        } else {
            const SoftwareType& s = software_types[static_cast<std::size_t>(k)];
            door_write_line(concat({"|07  ", decimal(k), "|08.  |09", fit_width(s.name, 24),
                                    "|01$|15", decimal(s.price)}));
        }
    }
    door_write_line(concat({":--|01─|08-|01─-|09─|01-|09─-|15-|09-|01─|09─-|01─|09-|01-|08─"_cp,
                            "|01─-|08───|01-|08─--─-─-∙-∙:"_cp}));
    door_write_line("|09You have |01$|15" + decimal(player.money));
    door_write(computers ? "|07Which system interests you? |15"
                         : "|07Which Software Interests You? |15");
    door_set_color(15, 0);
    std::int32_t k = read_count(kChoiceLength);
    // The range test protects the table lookup the callers do next. The pause happens here, so a
    // caller that gets 0 simply returns.
    if (k < 1 || k > count) {
        press_any_key();
        return 0;
    }
    return k;
}

}  // namespace

void show_drive_stats(std::int32_t price, std::int32_t money, std::int32_t megs) {
    // Keeps the division below from failing on a price of zero or less; the price row still shows
    // the value passed in. With $500 and a price of 4, the player can afford 125 megs.
    std::int32_t each = price > 0 ? price : 1;
    stats_row(1, "|05╔══════|08[ |07Mini-Stats |08]|05══════╗"_cp);
    stats_row(2,
              concat({"║ |13Price per meg|15: |07$"_cp, decimal_fitted(price, 6), "   |05║"_cp}));
    stats_row(3, concat({"║ |13You can afford|15: |07"_cp, decimal_fitted(money / each, 7),
                         "  |05║"_cp}));
    stats_row(4, concat({"║ |13You have|15: |07$"_cp, decimal_fitted(money, 13), " |05║"_cp}));
    stats_row(5,
              concat({"║ |13Current Megs|15: |07"_cp, decimal_fitted(megs, 5), "      |05║"_cp}));
    stats_row(6, "╚══════════════════════════╝"_cp);
}

void show_node_stats(std::int32_t money, std::int32_t max_nodes, std::int32_t nodes) {
    stats_row(1, "|01╔══════|08[ |07Mini-Stats |08]|01══════╗"_cp);
    stats_row(2, concat({"║ |11Price each|03: |09$"_cp, "100.00      |01║"_cp}));
    // This is what the money alone allows, rounded down: $950 gives 9. The node ceiling, disk and
    // RAM are not taken into account.
    stats_row(3, concat({"║ |11You can afford|03: |09"_cp, decimal_fitted(money / kNodePrice, 7),
                         "  |01║"_cp}));
    stats_row(4, concat({"║ |11You have|03: |09$"_cp, decimal_fitted(money, 13), " |01║"_cp}));
    stats_row(
        5, concat({"║ |11Maximum Nodes|03: |09"_cp, decimal_fitted(max_nodes, 5), "     |01║"_cp}));
    stats_row(6,
              concat({"║ |11Current Nodes|03: |09"_cp, decimal_fitted(nodes, 5), "     |01║"_cp}));
    stats_row(7, "╚══════════════════════════╝"_cp);
}

void show_ram_stats(std::int32_t money, std::int32_t max_ram, std::int32_t ram) {
    // buy_ram does not clear the screen itself on the way here, so its prompt relies on this.
    door_clear_screen();
    stats_row(1, "|01╔══════|08[ |07Mini-Stats |08]|01══════╗"_cp);
    stats_row(2, concat({"║ |11Price each|03: |09$"_cp, "50.00       |01║"_cp}));
    stats_row(3, concat({"║ |11You can afford|03: |09"_cp, decimal_fitted(money / kRamPrice, 7),
                         "  |01║"_cp}));
    stats_row(4, concat({"║ |11You have|03: |09$"_cp, decimal_fitted(money, 13), " |01║"_cp}));
    stats_row(
        5, concat({"║ |11Maximum RAM|03: |09"_cp, decimal_fitted(max_ram, 5), "       |01║"_cp}));
    stats_row(6, concat({"║ |11Current RAM|03: |09"_cp, decimal_fitted(ram, 5), "       |01║"_cp}));
    stats_row(7, "╚══════════════════════════╝"_cp);
}

void buy_hard_drive() {
    deliver_waiting_mail();
    door_clear_screen();
    door_write_line("|05Buying a new hard drive|13....");
    repeat_write("|05-|13=", 15);
    blank_line();
    blank_line();
    if (!player.can_run_better) {
        door_write_line("|04You can't buy a better hard drive with that old CPU!");
        press_any_key();
        return;
    }
    // A meg costs more as the drive grows: 500 megs give a price of 10, and 2,499 give 49 because
    // the division rounds down. Below 50 megs the result is 0 and is raised to 1, so disk space is
    // never free.
    std::int32_t price = player.hard_drive / 50;
    if (price <= 0) price = 1;
    show_drive_stats(price, player.money, player.hard_drive);
    // Drawing the box moved the cursor to its last row, so the prompt is put back at the left,
    // under the heading.
    door_goto_xy(1, 4);
    door_write("|05How many more megs do you want|13? ");
    door_set_color(11, 0);
    std::int32_t n = read_count(kCountLength);
    if (n <= 0) {
        door_clear_screen();
        return;
    }
    if (bill(n, price) > player.money) {
        door_write_line("|04You need more money!");
    } else {
        // The price was fixed before the drive grows. Working it out again between these two steps
        // would charge the new, higher rate.
        player.hard_drive = add_clamped(player.hard_drive, n);
        pay(bill(n, price));
        blank_line();
        blank_line();
        door_write_line(concat({"|07Thank you. Enjoy your new hard drive. You now have |15",
                                decimal(player.hard_drive), "|07 megs!"}));
    }
    press_any_key();
}

void buy_cd_roms() {
    deliver_waiting_mail();
    door_clear_screen();
    // Refusals and success both leave their text here, and the end of the routine prints it and
    // pauses once. Entering no positive count returns early and skips both.
    std::string result;
    if (!player.can_run_better) {
        result = "|13You need a better CPU first!";
    } else {
        door_write_line("|03Buying a CD-Rom drive|15!");
        repeat_write("|03-|11=", 15);
        blank_line();
        blank_line();
        door_write_line("|03It costs |11$300 |03per CD-Rom drive|15.");
        door_write("|03How many CD-Roms would you like to buy|15? |11");
        door_set_color(11, 0);
        std::int32_t n = read_count(kCountLength);
        if (n <= 0) {
            door_clear_screen();
            return;
        }
        if (bill(n, kCdRomPrice) > player.money) {
            result = "|12You need more money!";
        } else {
            pay(bill(n, kCdRomPrice));
            player.cd_roms = add_clamped(player.cd_roms, n);
            result = concat({"|11Enjoy|15! |11You now have |15", decimal(player.cd_roms),
                             " |11CD's online|15!"});
        }
    }
    door_write_line(result);
    press_any_key();
}

void buy_nodes() {
    deliver_waiting_mail();
    door_clear_screen();
    door_write_line("|09Buying more nodes...");
    door_write_line("|03Checking your equipment...");
    game_delay(500);
    // Nodes on order count as owned. With 3 in service and 2 waiting the limits are tested against
    // 5; otherwise repeated orders could each pass and together exceed them. The sum is made in 64
    // bits so it cannot overflow.
    const std::int64_t owned = static_cast<std::int64_t>(player.nodes) + player.nodes_waiting;
    std::string result;
    // The first test that matches picks the message, so their order matters. This round spares the
    // player a prompt when the equipment is already full; the count entered is tested again below.
    if (!player.can_run_better) {
        result = "|04ACK|15! |04You need a better CPU|15!";
    } else if (owned == player.max_nodes) {
        result = "|04Ack|15! |04You need better BBS Software|15!";
    } else if (!(kMegsPerNode * owned < player.hard_drive)) {
        result = "|04Ack|15! |04You need a bigger Hard Drive|15!";
    } else if (owned == player.ram) {
        result = "|04Ack|15! |04You need more RAM, or a better CPU|15!";
    } else {
        door_write_line("|07Congratulations! |15You may buy another node!");
        blank_line();
        door_write_line("|14Your phone lines will be hooked up tommorrow.");
        show_node_stats(player.money, player.max_nodes, player.nodes);
        door_goto_xy(1, 6);
        door_write("|11How many nodes would you like to buy|15? |03");
        door_set_color(3, 0);
        std::int32_t n = read_count(kCountLength);
        blank_line();
        blank_line();
        if (n <= 0) {
            door_clear_screen();
            return;
        }
        // The rules now apply to the whole new total, because room for one more node does not mean
        // room for n. Owning 5 and asking for 3 is tested as 8.
        const std::int64_t total = owned + n;
        if (bill(n, kNodePrice) > player.money) {
            result = "|04Ack|15! |04You need more money|15!";
        } else if (total > player.max_nodes) {
            result = concat({"|04Ack|15! |04Your software only supports |15",
                             decimal(player.max_nodes), "|04 nodes|15!"});
        } else if (kMegsPerNode * total > player.hard_drive) {
            // Exactly enough is accepted: 8 nodes need 80 megs, so 80 passes and 79 is refused.
            result = "|04Ack|15! |04You need 10 megs of hard drive per node|15!";
        } else if (total > player.ram) {
            result = "|04Ack|15! |04You need 1 meg of RAM per node|15!";
        } else {
            // The order is paid for now, but player.nodes stays the same here; the new lines only
            // join the waiting count.
            player.nodes_waiting = add_clamped(player.nodes_waiting, n);
            pay(bill(n, kNodePrice));
            result = concat({"|07Ok|15, |07The Phone Co. will install |15",
                             decimal(player.nodes_waiting), " |07lines tommorrow|15!"});
        }
    }
    door_write_line(result);
    press_any_key();
}

void buy_ram() {
    deliver_waiting_mail();
    std::string result;
    if (!player.can_run_better) {
        result = "|04You need a better CPU first|12!";
    } else {
        show_ram_stats(player.money, player.max_ram, player.ram);
        door_goto_xy(1, 10);
        door_write("|03How many more megs of RAM would you like|15? ");
        door_set_color(11, 0);
        std::int32_t n = read_count(kCountLength);
        if (n <= 0) {
            door_clear_screen();
            return;
        }
        if (bill(n, kRamPrice) > player.money) {
            // Summed in 64 bits before comparing, and reaching max_ram exactly is allowed. With 12
            // megs and a ceiling of 16, buying 4 passes and 5 is refused.
            result = "|04You need more money|12!";
        } else if (static_cast<std::int64_t>(player.ram) + n > player.max_ram) {
            result = "|04You need a better CPU!";
        } else {
            // Plain addition is enough, as the sum was just found to be within max_ram.
            player.ram += n;
            pay(bill(n, kRamPrice));
            blank_line();
            result = concat({"|07Thank you|15! |07You now have |15", decimal(player.ram),
                             " |07megs of RAM|15!"});
        }
    }
    door_write_line(result);
    press_any_key();
}

// The new machine either replaces the old one's RAM ceiling or, when networked, adds to it. Both
// ways set can_run_better, which opens the disk, CD-ROM, node and RAM purchases. The RAM already
// installed is left alone.
void buy_computer() {
    int k = catalogue_choice(true);
    if (k == 0) return;
    const CpuType e = cpu_types[static_cast<std::size_t>(k)];
    if (e.price > player.money) {
        door_write_line("|04You need more money|12!");
        press_any_key();
        return;
    }
    // Placed after the price test, so a refused purchase makes no news.
    if (k == cpu_type_count) news_purchase(e.name);
    // For a $1,000 computer, $1,000 to $1,099 ends up here: no network question, no thanks and no
    // pause. An existing network is lost, and max_ram becomes that of the new machine alone.
    if (static_cast<std::int64_t>(e.price) + kNetworkPrice > player.money) {
        // Enough for the computer alone: bought at once, the old one retired.
        pay(e.price);
        player.networked = false;
        player.max_ram = e.max_ram;
        player.cpu_name.set(e.name);
        player.can_run_better = true;
        return;
    }
    // A player who is already networked is not asked again; the network carries over and its $100
    // is charged once more.
    bool network = player.networked;
    if (!network) {
        door_write_line("|15For $100 you can network your old machine with the new one.");
        door_write("|07Would you like to network your old machine with this one? ");
        network = ask_yes_no('Y');
    }
    if (network) {
        player.networked = true;
        pay(static_cast<std::int64_t>(e.price) + kNetworkPrice);
        // Networked machines pool their ceilings: an old 16 and a new 32 give 48. Without the
        // network the ceiling would be 32.
        player.max_ram = add_clamped(player.max_ram, e.max_ram);
    } else {
        pay(e.price);
        player.max_ram = e.max_ram;
        player.networked = false;
    }
    player.cpu_name.set(e.name);
    player.can_run_better = true;
    door_write_line("|04I hope you enjoy your new system|12!");
    press_any_key();
}

void buy_software() {
    int k = catalogue_choice(false);
    if (k == 0) return;
    const SoftwareType s = software_types[static_cast<std::size_t>(k)];
    if (s.price > player.money) {
        door_write_line("|04You need more money|12!");
    } else {
        if (k == software_type_count) news_purchase(s.name);
        pay(s.price);
        // The ceiling is replaced, not added to as a networked computer's RAM is. Nodes already
        // owned are not touched, and no better CPU is asked for.
        player.max_nodes = s.max_nodes;
        player.bbs_software.set(s.name);
        door_write_line("|04I hope you like the new software|12!");
    }
    press_any_key();
}

void buy_door() {
    deliver_waiting_mail();
    door_clear_screen();
    door_write_line(
        "|01Ahhh.. So you want a door. Well, let's see.. Doors are going for |09$75.00 |01each.");
    blank_line();
    // The money is tested before the question, so a "yes" can be paid for at once. One door is
    // sold per visit, and a "no" goes straight to the pause.
    if (player.money < kDoorPrice) {
        door_write_line("|04And it seems you don't have that much|15!");
    } else {
        door_write("|01Would you like to buy a DoorGame|15? |09");
        if (ask_yes_no('Y')) {
            pay(kDoorPrice);
            player.doors = add_clamped(player.doors, 1);
            door_write_line(
                concat({"|15You now have |07", decimal(player.doors), "|15 DoorGames online!"}));
        }
    }
    press_any_key();
}

void computer_store() {
    for (;;) {
        // Runs on every pass, so mail is delivered again after each purchase, before the menu is
        // redrawn.
        deliver_waiting_mail();
        show_screen(1, "STORE");
        door_write("|15W|07hat |15w|07ould |15y|07ou |15l|07ike |15t|07o |15b|07uy|15? |09");
        // Each key allowed here needs a case below. "?" has none on purpose of the default branch,
        // which just loops and shows the menu again.
        char key = door_get_hot_key("BCDHMORSVQ?", true);
        last_key = key;
        switch (key) {
            case 'B':
                backroom_menu();
                break;
            case 'C':
                buy_computer();
                break;
            case 'D':
                buy_door();
                break;
            case 'H':
                buy_hard_drive();
                break;
            case 'M':
                buy_nodes();
                break;
            case 'O':
                buy_cd_roms();
                break;
            case 'R':
                buy_ram();
                break;
            case 'S':
                buy_software();
                break;
            case 'V':
                // The panel is drawn from wherever the cursor stands, so the screen is cleared
                // first.
                door_clear_screen();
                show_status_panel();
                press_any_key();
                break;
            case 'Q':
                return;
            default:
                break;
        }
    }
}
