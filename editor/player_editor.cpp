// The player editor: one slot of scores.dat at a time, every field on one
// screen, written back only after the operator confirms.
#include <string>

#include "data/mail_file.h"
#include "editor/editor.h"
#include "editor/player_store.h"

namespace {

// The kind decides which members of a Field are read: text uses key and capacity, number and
// yes_no go through their member pointers, and day goes straight to last_day_played.
enum class Kind { text, number, yes_no, day };

// One editable field: its key, where it stands, its label and edit prompt.
struct Field {
    char key;
    // Rows with 0 must come first in the table, because draw lets them follow the cursor down and
    // a placed field moves that cursor away.
    int row;  // 0 for the left column (rows one after another)
    const char* label;
    const char* prompt;
    Kind kind;
    std::size_t capacity;  // text fields
    // Must be set for Kind::number, just as flag must be for Kind::yes_no: value_of and edit_field
    // dereference them without a null check.
    std::int32_t PlayerRecord::*number;
    bool PlayerRecord::*flag;
};

constexpr std::size_t kNone = 0;

// Each key must be unique here and also appear in the choice string in run. Q is left out because
// it quits. W has an empty prompt since edit_field writes its own for Kind::day.
const Field kFields[] = {
    {'A', 0, "|15Real Name|08:|07     ", "|15New Name|08: |07", Kind::text, 35, nullptr, nullptr},
    {'B', 0, "|15Game Name|08:|07     ", "|15New Name|08: |07", Kind::text, 255, nullptr, nullptr},
    {'C', 0, "|15BBS Name|08: |07     ", "|15New BBS Name|08: |07", Kind::text, 25, nullptr,
     nullptr},
    {'D', 0, "|15Money|08: |07        $", "|15Money |08$|07", Kind::number, kNone,
     &PlayerRecord::money, nullptr},
    {'E', 0, "|15Users|08: |07        ", "|15Users|08: |07", Kind::number, kNone,
     &PlayerRecord::users, nullptr},
    {'F', 0, "|15Subscribers|08: |07  ", "|15Subscribers|08: |07", Kind::number, kNone,
     &PlayerRecord::subscribers, nullptr},
    {'G', 0, "|15CPU Name|08: |07     ", "|15New CPU Name|08: |07", Kind::text, 20, nullptr,
     nullptr},
    {'H', 0, "|15Max RAM|08: |07      ", "|15Max RAM|08: |07", Kind::number, kNone,
     &PlayerRecord::max_ram, nullptr},
    {'I', 0, "|15BBS Software|08: |07 ", "|15New BBS Software|08: |07", Kind::text, 20, nullptr,
     nullptr},
    {'J', 0, "|15Max Nodes|08: |07    ", "|15Max Nodes|08: |07", Kind::number, kNone,
     &PlayerRecord::max_nodes, nullptr},
    {'K', 0, "|15Nodes|08: |07        ", "|15Total Nodes|08: |07", Kind::number, kNone,
     &PlayerRecord::nodes, nullptr},
    {'L', 0, "|15Nodes Waiting|08: |07", "|15Nodes Waiting to be installed|08: |07", Kind::number,
     kNone, &PlayerRecord::nodes_waiting, nullptr},
    {'M', 0, "|15Ram|08: |07          ", "|15Total Ram|08: |07", Kind::number, kNone,
     &PlayerRecord::ram, nullptr},
    {'N', 0, "|15Hard Drive|08: |07   ", "|15Hard Drive Size|08: |07", Kind::number, kNone,
     &PlayerRecord::hard_drive, nullptr},
    {'O', 0, "|15CD-Roms|08: |07      ", "|15Number of CDs online|08: |07", Kind::number, kNone,
     &PlayerRecord::cd_roms, nullptr},
    {'P', 2, "|15Modem Speed|08: |07    ", "|15Modem Speed|08: |07", Kind::number, kNone,
     &PlayerRecord::modem_speed, nullptr},
    {'R', 3, "|15Mail Waiting|08: |07   ", "|15Mail Waiting|08: |07", Kind::number, kNone,
     &PlayerRecord::mail_waiting, nullptr},
    {'S', 4, "|15Work Left|08: |07      ", "|15Work Left|08: |07", Kind::number, kNone,
     &PlayerRecord::work_left, nullptr},
    {'T', 5, "|15Ads Placed|08: |07     ", "|15Ads Placed |01(|090-5|01)|08: |07", Kind::number,
     kNone, &PlayerRecord::ads_placed, nullptr},
    {'U', 6, "|15Networked|08: |07      ", "|15Do they have a network|08? |09", Kind::yes_no, kNone,
     nullptr, &PlayerRecord::networked},
    {'V', 7, "|15Can run better|08: |07 ", "|15Do they have a CPU that can run 16 bit|08? |09",
     Kind::yes_no, kNone, nullptr, &PlayerRecord::can_run_better},
    {'W', 8, "|15Last day played|08: |07", "", Kind::day, kNone, nullptr, nullptr},
    {'X', 9, "|15Doors|08: |07          ", "|15Doors Available|08: |07", Kind::number, kNone,
     &PlayerRecord::doors, nullptr},
};

const char kNotANumber[] = "|12That is not a number|08; |07the old value stays.";

// The stored text of a text field.
std::string text_of(const PlayerRecord& r, char key) {
    switch (key) {
        case 'A':
            return r.real_name.str();
        case 'B':
            return r.game_name.str();
        case 'C':
            return r.bbs_name.str();
        case 'G':
            return r.cpu_name.str();
        default:
            return r.bbs_software.str();
    }
}

void set_text(PlayerRecord& r, char key, const std::string& value) {
    switch (key) {
        case 'A':
            // Only the real name is folded to upper case; the other texts are stored as typed.
            r.real_name.set(editor_upper_case(value));
            break;
        case 'B':
            r.game_name.set(value);
            break;
        case 'C':
            r.bbs_name.set(value);
            break;
        case 'G':
            r.cpu_name.set(value);
            break;
        default:
            r.bbs_software.set(value);
            break;
    }
}

std::string value_of(const PlayerRecord& r, const Field& f) {
    switch (f.kind) {
        case Kind::text:
            return text_of(r, f.key);
        case Kind::number:
            return std::to_string(r.*f.number);
        case Kind::yes_no:
            return (r.*f.flag) ? "Yes" : "No";
        case Kind::day:
            return std::to_string(r.last_day_played);
    }
    // Every Kind returns above; this covers the path the language still allows past the switch.
    return {};
}

// Holds one slot as a working copy. base_ keeps the bytes as read, record_ the decoded fields that
// edits alter, and changed_ tells whether there is something to ask about. The console and the
// store are held by reference, so both must outlive the editor.
class PlayerEditor {
  public:
    PlayerEditor(EditorContext& ctx, PlayerStore& store) : io_(ctx.io), store_(store) {}

    void run() {
        read_slot(1);
        for (;;) {
            draw();
            const char key = io_.get_choice("ABCDEFGHIJKLMNOPRSTUVWX+-Q?");
            io_.write_line(std::string(1, key));
            if (key == '+') {
                // The save question has to come before read_slot, which replaces slot_, base_ and
                // record_ and would discard the edits unasked.
                confirm_save();
                // The slots form a ring: + on the last one goes to 1, and - on slot 1 goes to the
                // last.
                read_slot(slot_ == kPlayerSlotCount ? 1 : slot_ + 1);
            } else if (key == '-') {
                confirm_save();
                read_slot(slot_ == 1 ? kPlayerSlotCount : slot_ - 1);
            } else if (key == 'Q') {
                confirm_save();
                io_.press_any_key();
                // Quitting goes ahead whatever the answer was; after a No the edits vanish with
                // the object.
                return;
            } else if (key != '?') {
                // A ? falls through all the branches, so it just draws the screen again.
                edit_field(key);
            }
        }
    }

  private:
    void read_slot(int slot) {
        slot_ = slot;
        base_ = store_.read(slot);
        decode(base_, record_);
        changed_ = false;
    }

    void draw() {
        io_.screen().clear_window();
        io_.write_line("|15User |08#|07" + std::to_string(slot_));
        for (const Field& f : kFields) {
            // Only right-hand fields are positioned. The first has row 2, beside field A, which
            // follows the title line.
            if (f.row != 0) io_.screen().goto_xy(40, f.row);
            io_.write(std::string("|01[|09") + f.key + "|01] ");
            io_.write(f.label);
            io_.write_stored(value_of(record_, f));
            io_.write_line("");
        }
        const char* commands[] = {"|01[|09-|01] |11Previous Player", "|01[|09+|01] |11Next Player",
                                  "|01[|09Q|01] |11Quit & Save"};
        for (int i = 0; i < 3; ++i) {
            // Rows 10 to 12, directly under the last right-hand field at row 9.
            io_.screen().goto_xy(40, 10 + i);
            io_.write_line(commands[i]);
        }
        // With the title on row 1, the fifteen left-hand fields fill rows 2 to 16, so row 18
        // leaves one blank row above the prompt.
        io_.screen().goto_xy(1, 18);
        io_.write("|03Your Choice|15: |07");
    }

    void edit_field(char key) {
        const Field* field = nullptr;
        for (const Field& f : kFields) {
            if (f.key == key) field = &f;
        }
        if (field == nullptr) return;
        switch (field->kind) {
            case Kind::text: {
                io_.write(field->prompt);
                const std::string text = io_.read_text(field->capacity);
                // Letters are sent by the mail name made from the alias, so the check runs before
                // set_text: on a clash both record_ and changed_ stay as they were.
                if (key == 'B') {
                    if (const int other = slot_with_mail_name(mail_name_of(text)); other != 0) {
                        io_.write_line("|12Player |15" + std::to_string(other) +
                                       "|12's alias gives the same mail name|08; |07each would "
                                       "get the other's letters. The old name stays.");
                        break;
                    }
                }
                set_text(record_, key, text);
                changed_ = true;
                break;
            }
            case Kind::number: {
                io_.write(field->prompt);
                // Tests whether a number came back, not its value, so 0 can be entered.
                if (auto n = io_.read_number()) {
                    record_.*field->number = *n;
                    changed_ = true;
                } else {
                    io_.write_line(kNotANumber);
                }
                break;
            }
            case Kind::yes_no:
                io_.write(field->prompt);
                record_.*field->flag = io_.ask_yes_no('Y') == 'Y';
                changed_ = true;
                break;
            case Kind::day: {
                // A colour code takes two digits, so this reads as colour 03 followed by
                // "0=Sunday".
                io_.write("|030=Sunday 1=Monday etc..");
                io_.write_line("|15What day of the week did they play last|08? |07");
                auto n = io_.read_number();
                // The range is checked before the cast: 40000, for example, would otherwise end up
                // as -25536.
                if (n && *n >= -32768 && *n <= 32767) {
                    record_.last_day_played = static_cast<std::int16_t>(*n);
                    changed_ = true;
                } else if (n) {
                    // The field is 16 bits; a larger number would be stored
                    // as some unrelated day.
                    io_.write_line("|12That number does not fit|08; |07the old value stays.");
                } else {
                    io_.write_line(kNotANumber);
                }
                break;
            }
        }
        // Keeps any message on screen until a key is pressed, since the next draw clears the
        // window.
        io_.press_any_key();
    }

    // Another used slot whose alias gives `mail_name` (letters are sent by
    // it), or 0. An empty mail name is no one's.
    int slot_with_mail_name(const std::string& mail_name) {
        if (mail_name.empty()) return 0;
        for (int slot = 1; slot <= kPlayerSlotCount; ++slot) {
            // The edited slot is skipped, so retyping the player's present alias is not reported
            // as a clash.
            if (slot == slot_) continue;
            PlayerRecord r;
            decode(store_.read(slot), r);
            // An empty real name marks a slot as unused, so an alias left behind in one blocks
            // nobody.
            if (!r.real_name.empty() && mail_name_of(r.game_name.str()) == mail_name) return slot;
        }
        return 0;
    }

    // The save question; on Y the record goes back into its slot unless the
    // game wrote that slot since it was read, which the operator is told about.
    void confirm_save() {
        if (!changed_) return;
        // Cleared before asking, so one answer settles the matter. After a No record_ still holds
        // the edits, which is why callers go on to read_slot or leave.
        changed_ = false;
        io_.write("|15This user has been changed! Save changes? |09");
        if (io_.ask_yes_no('Y') != 'Y') return;
        PlayerImage image{};
        // The whole record is encoded once, so a write replaces every field of the slot, not just
        // the edited ones.
        encode(record_, image);
        PlayerImage now{};
        // A failed write puts the slot's present bytes in now. Say base_ holds X and the game has
        // saved Y: the first try fails with now = Y, and after a Yes base_ becomes Y and the next
        // try succeeds, unless the slot has changed again, in which case the question returns.
        while (!store_.write_if_unchanged(slot_, base_, image, now)) {
            PlayerRecord theirs;
            decode(now, theirs);
            io_.write_line("|12The game saved slot " + std::to_string(slot_) +
                           " while you were editing it|08.");
            io_.write_line(
                "|07It now holds |15" +
                (theirs.real_name.empty() ? std::string("no player") : theirs.real_name.str()) +
                "|07.");
            io_.write("|15Write your changes over it? |09");
            // Passes N where the first question passes Y, because a Yes here overwrites what the
            // game saved.
            if (io_.ask_yes_no('N') != 'Y') {
                io_.write_line("|07Your changes were dropped|08; |07the game's record stays.");
                // Both copies take the game's version, so the bytes and the decoded record stay in
                // step.
                base_ = now;
                decode(now, record_);
                return;
            }
            base_ = now;
        }
        base_ = now;
    }

    EditorConsole& io_;
    PlayerStore& store_;
    int slot_ = 1;
    PlayerImage base_{};
    PlayerRecord record_;
    bool changed_ = false;
};

}  // namespace

void edit_players(EditorContext& ctx) {
    PlayerStore store(ctx.path(game_file::players));
    // Has to precede the editor, whose run reads slot 1 at once; a damaged file is reported and
    // never opened for editing.
    if (auto problem = store.prepare()) {
        editor_report_problem(ctx, *problem);
        return;
    }
    PlayerEditor(ctx, store).run();
}
