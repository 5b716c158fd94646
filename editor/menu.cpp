// Start-up, the title and closing screens and the main menu of zep-config.
#include <string>

#include "data/cp437_text.h"
#include "editor/editor.h"
#include "platform/cp437.h"

namespace {

// Sets up the editor's screen, shows the logo, runs the menu until Q and draws the logo again on
// the way out. run_editor writes the status bar into the bottom row and then shrinks the window by
// one row, so the screens in between are cleared and drawn above it. The menu turns a key into a
// call of one of the editors and draws itself again when that returns. The logo's letters are
// composed as coloured UTF-8 text and converted to code page 437 before writing, because
// EditorConsole::write puts out one character per byte.
constexpr std::string_view kStatusBar =
    "|17|15Zepboard |11Configuration Program |07- |14For Zep-BBS Version 2.4+"
    "                |16";

// The letters of the logo: five rows of six cells drawn with single-line box
// characters, and the bright and dark colour of each letter.
struct LogoLetter {
    // Each row is six columns wide but not six bytes: a box piece takes three bytes in UTF-8, so
    // "─────┐" has 18 bytes and "│     " has 8.
    std::string_view rows[5];
    const char* bright;
    const char* dark;
};

const LogoLetter kLogoLetters[] = {
    {{"─────┐", "    ┌┘", "  ┌─┘ ", "┌─┘   ", "└─────"}, "|10", "|02"},
    {{"┌─────", "│     ", "│──── ", "│     ", "└─────"}, "|14", "|06"},
    {{"┌────┐", "│    │", "│────┘", "│     ", "│     "}, "|11", "|03"},
    {{"┌───┐ ", "│   │ ", "│───┘┐", "│    │", "└────┘"}, "|09", "|01"},
    {{"┌────┐", "│    │", "│    │", "│    │", "└────┘"}, "|12", "|04"},
    {{"┌────┐", "│    │", "│────│", "│    │", "│    │"}, "|13", "|05"},
    {{"┌────┐", "│    │", "│──┌─┘", "│  └┐ ", "│   └─"}, "|07", "|08"},
    {{"┌───┐ ", "│   └┐", "│    │", "│   ┌┘", "└───┘ "}, "|10", "|02"},
};

// logo_letter_row fills exactly this width: a margin of 2, 8 letters of 6, 7 gaps of 1 and a
// margin of 2 make 59. Another letter or a wider one would push the right edge out of line.
constexpr int kFrameInner = 59;  // columns between the frame's two edges

// One row of the big letters as editor text: horizontal strokes bright,
// vertical strokes dark, corners white; a colour code only where it changes.
std::string logo_letter_row(int row) {
    std::string out = "  ";
    // The colour code in force. It carries over from letter to letter: in row 0 the first letter
    // ends in a white corner, so the corner that opens the second needs no code. It starts empty,
    // which gives the first piece of the row its code.
    std::string current;
    bool first = true;
    for (const LogoLetter& letter : kLogoLetters) {
        if (!first) out += ' ';
        first = false;
        std::string_view cells = letter.rows[row];
        std::size_t i = 0;
        while (i < cells.size()) {
            // Each cell is one UTF-8 character: a space (1 byte) or a box piece (3).
            std::size_t len = static_cast<unsigned char>(cells[i]) < 0x80 ? 1 : 3;
            std::string_view piece = cells.substr(i, len);
            i += len;
            // A space shows no foreground colour, so it needs no code and leaves the colour in
            // force as it is.
            if (piece != " ") {
                std::string color = piece == "─"   ? letter.bright
                                    : piece == "│" ? letter.dark
                                                   : "|15";
                if (color != current) out += color;
                current = color;
            }
            out += piece;
        }
    }
    return out + "  ";
}

// The letters are kept readable in UTF-8 above and shown in code page 437.
std::string to_cp437(const std::string& utf8) {
    std::string out;
    utf8_to_cp437(utf8, out);
    return out;
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

void draw_logo(EditorContext& ctx) {
    EditorConsole& io = ctx.io;
    io.write_line(std::string("|16       |01┌"_cp) + repeat("─"_cp, 57) +
                  std::string("|09──|15┐"_cp));
    const std::string edge_left("       |01│"_cp);
    const std::string edge_right("|01│"_cp);
    const std::string blank(kFrameInner, ' ');
    const std::string caption = "Sysop  Configuration  Editor";
    // The caption has 28 characters, so 15 spaces go before it and 59 - 15 - 28 = 16 after it. The
    // |07 is left out of the sum because it takes no column.
    const int caption_pad = (kFrameInner - static_cast<int>(caption.size())) / 2;
    // Of the twelve rows inside the frame, 2 to 6 hold the five letter rows and 9 the caption.
    for (int inner = 0; inner < 12; ++inner) {
        std::string middle;
        if (inner >= 2 && inner <= 6) {
            middle = to_cp437(logo_letter_row(inner - 2));
        } else if (inner == 9) {
            middle = std::string(caption_pad, ' ') + "|07" + caption +
                     std::string(kFrameInner - caption_pad - caption.size(), ' ');
        } else {
            middle = blank;
        }
        io.write_line(edge_left + middle + edge_right);
    }
    io.write_line(std::string("       |15└|09──|01"_cp) + repeat("─"_cp, 57) + std::string("┘"_cp));
    io.write_line(std::string(24, ' ') + "|08Players, catalogues, messages and the reset");
}

void show_menu(EditorContext& ctx) {
    EditorConsole& io = ctx.io;
    const std::string rule = "|11" + repeat("═"_cp, 52);
    io.screen().clear_window();
    io.write_line("|15Zepboard |11Sysop Configuration Editor |07- |14Main Menu");
    io.write_line(rule);
    io.write_line("  |15(|091|15) |03Edit Players");
    io.write_line("  |15(|092|15) |03Edit BBS Software");
    io.write_line("  |15(|093|15) |03Edit CPU Types");
    io.write_line("  |15(|094|15) |03Edit Messages");
    io.write_line("  |15(|095|15) |03Reset Game");
    io.write_line("  |15(|09Q|15) |03Quit");
    io.write_line(rule);
    io.write("|04Your Choice|15: |12");
}

}  // namespace

void editor_title_screen(EditorContext& ctx) {
    ctx.io.screen().clear_window();
    draw_logo(ctx);
    ctx.io.write_line("|15┌|07──|08─────────|07──|15┐"_cp);
    ctx.io.write_line("|07│ |15P|07r|08ess |07En|08ter |07│"_cp);
    ctx.io.write_line("|15└|07──|08─────────|07──|15┘"_cp);
    ctx.io.wait_key();
}

void editor_closing_screen(EditorContext& ctx) {
    ctx.io.screen().clear_window();
    draw_logo(ctx);
}

void editor_main_menu(EditorContext& ctx) {
    for (;;) {
        show_menu(ctx);
        // 6 and ? are accepted but have no case below, so they are echoed and the menu is drawn
        // again. A key outside this string never gets out of get_choice.
        const char choice = ctx.io.get_choice("123456Q?");
        ctx.io.write_line(std::string(1, choice));
        switch (choice) {
            case '1':
                edit_players(ctx);
                break;
            case '2':
                edit_software(ctx);
                break;
            case '3':
                edit_cpu_types(ctx);
                break;
            case '4':
                edit_messages(ctx);
                break;
            case '5':
                reset_game(ctx);
                break;
            case 'Q':
                ctx.io.press_any_key();
                return;
            default:
                break;
        }
    }
}

int run_editor(EditorContext& ctx) {
    TextConsole& screen = ctx.io.screen();
    screen.set_window(1, 1, TextConsole::kWidth, TextConsole::kHeight);
    screen.set_text_attr(7);
    screen.clear_window();
    screen.goto_xy(1, TextConsole::kHeight);
    ctx.io.write(kStatusBar);
    screen.set_window(1, 1, TextConsole::kWidth, TextConsole::kHeight - 1);
    screen.clear_window();

    editor_title_screen(ctx);
    editor_main_menu(ctx);

    // The window must take in the bottom row again before the clearing, or the status bar would
    // stay under the closing screen.
    screen.set_window(1, 1, TextConsole::kWidth, TextConsole::kHeight);
    screen.set_text_attr(7);
    screen.clear_window();
    editor_closing_screen(ctx);
    return 0;
}
