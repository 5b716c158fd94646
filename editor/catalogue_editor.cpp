// The computer and BBS-software catalogue editors: one procedure over two
// catalogues that differ only in their file and their texts.
#include <string>
#include <system_error>
#include <vector>

#include "data/catalogue.h"
#include "data/cp437_text.h"
#include "editor/editor.h"
#include "editor/files.h"
#include "platform/file.h"
#include "text/ascii.h"

namespace {

// What sets one catalogue apart from the other. The two tables below fill this by position, so a
// field added or moved here must be added or moved in both.
struct CatalogueTexts {
    const char* file;
    const char* header;
    int list_rule, entry_rule_top, entry_rule_bottom;
    const char* add_line;
    const char* choose_prompt;
    const char* field_name;
    const char* field_limit;
    const char* name_current;
    const char* name_question;
    const char* limit_current;
    const char* limit_current_after;
    const char* limit_question;
    const char* price_current;
};

// In this table the entry's limit is megs of ram; in the next one the same field is a number of
// nodes.
const CatalogueTexts kCpuTexts = {
    game_file::cpu_types,
    "|15Zepboard |11Sysop Configuration Editor |07- |14CPU Editor",
    53,
    53,
    51,
    "|15A|08. |07Add Another CPU",
    "|09Change Which CPU|01: |11",
    "   |15(|091|15) |03CPU Name|08: |15",
    "   |15(|092|15) |03Max Ram|08: |15",
    "|07This Computer is currently a|08: |15",
    "|10What do you want to call this computer|15? |07",
    "|07This computer is currently set to max out at|08: |15",
    "",
    "|10How many megs of ram should this machine support|15? |07",
    "|07This computer costs  $|15",
};

const CatalogueTexts kSoftwareTexts = {
    game_file::software,
    "|15Zepboard |11Sysop Configuration Editor |07- |14Software Editor",
    58,
    58,
    58,
    "|15A|08. |07Add more BBS Software",
    "|09Change Which BBS Software|01: |11",
    "   |15(|091|15) |03Software Name|08: |15",
    "   |15(|092|15) |03Max Nodes|08: |15",
    "|07This BBS Software is currently|08: |15",
    "|10What do you want to call this BBS Software|15? |07",
    "|07This BBS currently supports|08: |15",
    "|07 nodes.",
    "|10How many nodes should this software support|15? |07",
    "|07This software costs  $|15",
};

// The width leaves out the colour code in front: rule(53) is "|11" followed by 53 line characters.
std::string rule(int width) {
    std::string out = "|11";
    for (int i = 0; i < width; ++i) out += "═"_cp;
    return out;
}

// The list screen's choice as a number: the whole line must be a decimal
// number (leading blanks allowed); anything else counts as 0.
int whole_number(const std::string& line) {
    const std::int32_t value = parse_int(line);
    return value > 1000000 || value < -1000000 ? 0 : value;  // far past any entry number
}

// Works on a copy of the catalogue in memory; the file is written once, when run() ends. The
// context and the texts are held by reference and must outlive the editor.
class CatalogueEditor {
  public:
    CatalogueEditor(EditorContext& ctx, const CatalogueTexts& texts,
                    std::vector<CatalogueEntry> entries)
        : ctx_(ctx), io_(ctx.io), t_(texts), entries_(std::move(entries)) {}

    void run() {
        bool quit = false;
        while (!quit) {
            draw_list();
            const std::string line = io_.read_text(kEditorLineMax);
            // A bare Enter only draws the list again, so line[0] below is a character that was
            // typed.
            if (line.empty()) continue;
            const char first = ascii_upper(line[0]);
            // The first letter decides, so "quit" works like "q". A line that starts with a letter
            // counts as 0 in whole_number, so one line cannot both give a command and pick an
            // entry.
            if (first == 'Q') quit = true;
            if (first == 'A') add_entry();
            const int n = whole_number(line);
            // Entries are shown from 1 and stored from 0: with 12 entries, "12" edits
            // entries_[11], while "0" and "13" just draw the list again.
            if (n >= 1 && n <= static_cast<int>(entries_.size())) edit_entry(entries_[n - 1]);
        }
        const std::string path = ctx_.path(t_.file);
        // The whole list is written back even when nothing was changed.
        check_io(replace_file(path, format_catalogue(entries_)), "writing", path);
    }

  private:
    void draw_list() {
        io_.screen().clear_window();
        io_.write_line(t_.header);
        io_.write_line(rule(t_.list_rule));
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            io_.write("|15" + std::to_string(i + 1) + "|08. |07");
            io_.write_stored(entries_[i].name);
            io_.write_line("");
        }
        io_.write_line(t_.add_line);
        io_.write_line("|15Q|08. |07Quit & Save");
        io_.write_line(rule(t_.list_rule));
        io_.write(t_.choose_prompt);
    }

    void add_entry() {
        // Tested before the list grows, so adding cannot take it past the capacity. The pause
        // below keeps the message on screen, which draw_list would otherwise clear at once.
        if (static_cast<int>(entries_.size()) >= kCatalogueCapacity) {
            io_.write_line("|12The catalogue is full|08: |07it holds " +
                           std::to_string(kCatalogueCapacity) +
                           " entries|08, |07the most the game can use.");
            io_.press_any_key();
            return;
        }
        // The entry joins the list before its fields are asked for, so leaving its screen at once
        // still keeps it, with its initial values.
        entries_.emplace_back();
        edit_entry(entries_.back());
    }

    // The entry is a reference into entries_, so a confirmed change is in the list at once and Q
    // here does not undo it. The list must not grow while this runs, or the reference could
    // dangle.
    void edit_entry(CatalogueEntry& entry) {
        for (;;) {
            io_.screen().clear_window();
            io_.write_line(t_.header);
            io_.write_line(rule(t_.entry_rule_top));
            io_.write(t_.field_name);
            io_.write_stored(entry.name);
            io_.write_line("");
            io_.write_line(std::string(t_.field_limit) + std::to_string(entry.limit));
            io_.write_line("   |15(|093|15) |03Price|08: |15" + std::to_string(entry.price));
            io_.write_line("   |15(|09Q|15) |03Quit to Previous");
            io_.write_line(rule(t_.entry_rule_bottom));
            io_.write("|04Your Choice|15: |12");
            // '?' has no branch below: it falls through to the pause, and the screen is drawn
            // again.
            const char key = io_.get_choice("123Q?");
            io_.write_line(std::string(1, key));
            if (key == '1') change_name(entry);
            if (key == '2') {
                // The line with the present value is built before the call, so it shows the old
                // number: a software limit of 8 reads "This BBS currently supports: 8 nodes."
                change_number(entry.limit,
                              std::string(t_.limit_current) + std::to_string(entry.limit) +
                                  t_.limit_current_after,
                              t_.limit_question, "|15Is |07");
            }
            if (key == '3') {
                change_number(entry.price, t_.price_current + std::to_string(entry.price),
                              "|10What do you want to change the price to|15? |07$", "|15Is |07$",
                              true);
            }
            // Every choice waits here, Q too, so a message such as a refused number can be read
            // before the loop clears the screen.
            io_.press_any_key();
            if (key == 'Q') return;
        }
    }

    void change_name(CatalogueEntry& entry) {
        io_.screen().clear_window();
        io_.write(t_.name_current);
        io_.write_stored(entry.name);
        io_.write_line("");
        io_.write(t_.name_question);
        const std::string scratch = io_.read_text(kCatalogueNameLength);
        io_.write("|15Is |07");
        io_.write_stored(scratch);
        io_.write("|15 ok? |09");
        // The typed name stays in scratch until this answer; anything but Y keeps the old one.
        if (io_.ask_yes_no('N') == 'Y') entry.name = scratch;
    }

    // A price below 0 is refused: the store would pay the player for buying.
    void change_number(std::int32_t& field, const std::string& current, const char* question,
                       const char* is_prefix, bool is_price = false) {
        io_.screen().clear_window();
        io_.write_line(current);
        io_.write(question);
        const auto scratch = io_.read_number();
        // This tests whether a number was read, not its value: 0 is a number and goes on to the
        // question.
        if (!scratch) {
            io_.write_line("|12That is not a number|08; |07nothing was changed.");
            return;
        }
        // Refused before the question is asked, so the field stays as it was: a price of -5 stops
        // here, 0 passes.
        if (is_price && *scratch < 0) {
            io_.write_line(
                "|12A price below 0 would pay the player for buying it|08; |07nothing was "
                "changed.");
            return;
        }
        // The prefix brings its own dollar sign for prices: 250 is shown as "Is $250 ok?"
        io_.write(is_prefix + std::to_string(*scratch) + "|15 ok? |09");
        if (io_.ask_yes_no('N') == 'Y') field = *scratch;
    }

    EditorContext& ctx_;
    EditorConsole& io_;
    const CatalogueTexts& t_;
    // The order here is both the numbering on the list screen and the order handed to
    // format_catalogue.
    std::vector<CatalogueEntry> entries_;
};

// A missing, protected or malformed file is reported and left alone before an editor exists, so
// run() starts only with a catalogue that was read in full.
void edit_catalogue(EditorContext& ctx, const CatalogueTexts& texts) {
    const std::string path = ctx.path(texts.file);
    if (!file_exists(path)) {
        editor_report_problem(ctx, path + " is missing; there is no catalogue to edit.");
        return;
    }
    // Leaving rewrites the file through a new file and a rename, which a
    // read-only file would not stop: one the operator has protected is
    // refused now, before any change is typed that could not be kept.
    File probe;
    // Opening for reading and writing tests the permission without writing anything. The three
    // refusals below get a message of their own; any other error goes to check_io.
    const int error = probe.open(path, File::Mode::read_write);
    if (error == static_cast<int>(std::errc::permission_denied) ||
        error == static_cast<int>(std::errc::operation_not_permitted) ||
        error == static_cast<int>(std::errc::read_only_file_system)) {
        editor_report_problem(ctx, path + " is read-only; it was left as it is.");
        return;
    }
    check_io(error, "opening", path);
    // Closed before the editor starts, so the probe no longer holds the file when saving replaces
    // it.
    check_io(probe.close(), "closing", path);
    std::string text;
    check_io(read_whole_file(path, text), "reading", path);
    CatalogueParse parse = parse_catalogue(text);
    // Saving formats only the parsed entries, so going on from a failed parse could drop whatever
    // was not understood.
    if (!parse.ok()) {
        editor_report_problem(
            ctx, describe_catalogue_error(parse, path) + " The file was left as it is.");
        return;
    }
    // The entries are moved into the editor, so parse must not be used for them afterwards.
    CatalogueEditor(ctx, texts, std::move(parse.entries)).run();
}

}  // namespace

void edit_cpu_types(EditorContext& ctx) {
    edit_catalogue(ctx, kCpuTexts);
}
void edit_software(EditorContext& ctx) {
    edit_catalogue(ctx, kSoftwareTexts);
}
